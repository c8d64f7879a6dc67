// Fits the page to the window, from 800 × 600 up. Two decisions, each a class on the body
// that the style sheet draws:
// - The header: today's full toolbar when it fits on one row; else `toolbar-condensed`
//   (no subtitle, closer buttons); else also `toolbar-icons` (icons only, each button keeps
//   its tooltip). The labels' widths differ by language and font, so the header is measured
//   rather than cut at a fixed width. Should even the icons not fit, the toolbar wraps.
// - `layout-narrow`: a window too narrow for the sidebar beside the editor. The project
//   sidebar is then drawn as its strip, and opens there only on request (`narrow-open`);
//   the user's choice stays stored, so a wide window shows it again.
// After a change it dispatches `layoutchange` on the window ({ narrow }), and it keeps the
// editor drawn at the size of its area while the columns move.
(function () {
  'use strict';

  // Below this width the sidebar, the editor and the preview do not all fit with the editor
  // keeping half of the window (the preview narrows down to 1280 px, common.css).
  const NARROW_QUERY = '(max-width: 1279px)';
  // From the roomiest to the tightest; the first whose header fits on one row is used.
  const TOOLBAR_TIERS = [[], ['toolbar-condensed'], ['toolbar-condensed', 'toolbar-icons']];
  const TIER_CLASSES = ['toolbar-condensed', 'toolbar-icons'];

  const pageLayout = {
    narrowQuery: null,
    started: false,

    init() {
      if (this.started) {
        return;
      }
      this.started = true;
      if (typeof window.matchMedia === 'function') {
        this.narrowQuery = window.matchMedia(NARROW_QUERY);
        this.narrowQuery.addEventListener('change', () => this.update());
      }
      window.addEventListener('resize', () => this.update());
      // New labels, and fonts that arrive late, change the toolbar's width.
      window.addEventListener('localechange', () => this.update());
      if (document.fonts && document.fonts.ready) {
        document.fonts.ready.then(() => this.update());
      }
      this.keepEditorSized();
      this.update();
    },

    isNarrow() {
      return document.body.classList.contains('layout-narrow');
    },

    update() {
      const before = document.body.className;
      document.body.classList.toggle('layout-narrow', !!(this.narrowQuery && this.narrowQuery.matches));
      this.fitToolbar();
      if (document.body.className !== before) {
        window.dispatchEvent(new CustomEvent('layoutchange', { detail: { narrow: this.isNarrow() } }));
      }
    },

    // Tries each tier in one task, so nothing in between is drawn.
    fitToolbar() {
      const content = document.querySelector('.header-content');
      if (!content) {
        return;
      }
      const body = document.body;
      const apply = (tier) => {
        for (const name of TIER_CLASSES) {
          body.classList.toggle(name, tier.includes(name));
        }
      };
      // One row, no transitions: the measured width is the final one.
      content.classList.add('measuring');
      let chosen = TOOLBAR_TIERS[TOOLBAR_TIERS.length - 1];
      for (const tier of TOOLBAR_TIERS) {
        apply(tier);
        if (content.scrollWidth <= content.clientWidth) {
          chosen = tier;
          break;
        }
      }
      apply(chosen);
      content.classList.remove('measuring');
    },

    // The editor measures its area only on a window resize; the columns also move when the
    // sidebar opens or closes, and they do so gradually.
    keepEditorSized() {
      const host = document.getElementById('blocklyDiv');
      if (!host || typeof ResizeObserver !== 'function') {
        return;
      }
      new ResizeObserver(() => {
        const ws = window.workspace;
        if (ws && typeof Blockly !== 'undefined' && typeof Blockly.svgResize === 'function') {
          try {
            Blockly.svgResize(ws);
          } catch (e) {
            console.error('Cannot resize the editor:', e);
          }
        }
      }).observe(host);
    },
  };

  window.pageLayout = pageLayout;
})();
