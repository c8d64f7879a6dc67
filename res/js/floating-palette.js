// The floating palette of favourite blocks: a small window over the page that lists the
// favourites; an entry dragged onto the editor places a copy of its blocks at the drop
// point. It can be moved, minimised and closed, and remembers all three.
(function () {
  'use strict';

  const NAME_LIMIT = 15;
  const NAME_KEEP = 13;
  // The first place, while the user has not moved the palette: the top right of the editor's
  // canvas, clear of the editor's toolbox, scroll bar, trash can and zoom buttons (and so of
  // every control of the page), this far from them.
  const CANVAS_MARGIN = 8;
  const ICONS = [
    ['noun', '\u{1F4DD}'], ['verb', '\u26A1'], ['particle', '\u{1F517}'], ['article', '\u{1F4CE}'],
    ['other', '\u{1F4CC}'],
  ];

  function pt(key, fallback) {
    return typeof window.t === 'function' ? window.t(key) : fallback;
  }

  function iconFor(blockType) {
    const found = ICONS.find(([word]) => String(blockType).includes(word));
    return found ? found[1] : '\u{1F9E9}';
  }

  function shortName(name) {
    return name.length > NAME_LIMIT ? name.slice(0, NAME_KEEP) + '\u2026' : name;
  }

  const { isTextField } = window.pageHelpers;

  // Where the editor's own controls on the right of its canvas are on screen: the main
  // vertical scroll bar, and the trash can and zoom buttons by the editor's own account (their
  // drawings are larger than what shows).
  function rightHandControls(canvas) {
    const rects = [];
    const bar = canvas.querySelector('.blocklyMainWorkspaceScrollbar.blocklyScrollbarVertical');
    if (bar && bar.getBoundingClientRect().width > 0) rects.push(bar.getBoundingClientRect());
    const ws = window.workspace;
    try {
      const origin = ws.getParentSvg().getBoundingClientRect();
      const positionable = Blockly.ComponentManager.Capability.POSITIONABLE;
      for (const component of ws.getComponentManager().getComponents(positionable, true)) {
        const r = component.getBoundingRectangle && component.getBoundingRectangle();
        if (r) rects.push({ left: origin.left + r.left, right: origin.left + r.right });
      }
    } catch (e) {
      // No editor yet: the scroll bar, if any, is all there is.
    }
    return rects;
  }

  function clamp(value, low, high) {
    return Math.max(low, Math.min(value, Math.max(low, high)));
  }

  class FloatingPalette {
    constructor() {
      this.element = document.getElementById('floatingPalette');
      if (!this.element) {
        console.warn('Floating palette element not found');
        return;
      }
      this.header = this.element.querySelector('.floating-palette-header');
      this.content = this.element.querySelector('.floating-palette-content');
      this.list = this.element.querySelector('.floating-palette-blocks');
      this.move = null; // { dx, dy } while the palette is being moved
      this.blockDrag = null; // { favorite, preview } while an entry is being dragged
      // Rendered first: placing the palette needs its drawn size. It is placed by the
      // canvas's first resize notice, in the first frame's own layout: placing it here would
      // lay the page out once more while the other features are still starting.
      this.render();
      this.applyState(this.store() ? this.store().getPaletteState() : {});
      this.bind();
    }

    store() {
      return window.blockFavoritesManager || null;
    }

    saveState(partial) {
      if (this.store()) {
        this.store().updatePaletteState(partial);
      }
    }

    bind() {
      if (this.header) {
        this.header.addEventListener('mousedown', (event) => this.onHeaderMouseDown(event));
      }
      const minimize = this.element.querySelector('.palette-btn-minimize');
      const close = this.element.querySelector('.palette-btn-close');
      if (minimize) minimize.addEventListener('click', () => this.toggleMinimize());
      if (close) close.addEventListener('click', () => this.hide());
      document.addEventListener('mousemove', (event) => this.onMouseMove(event));
      document.addEventListener('mouseup', (event) => this.onMouseUp(event));
      // A longer list makes the palette taller: it is placed again to stay inside.
      window.addEventListener('blockfavoritechange', () => {
        this.render();
        this.place();
      });
      window.addEventListener('localechange', () => {
        const title = this.element.querySelector('.palette-title');
        if (title) title.textContent = pt('blockFavorites.palette.title', 'Favorites');
        this.render();
      });
      document.addEventListener('keydown', (event) => this.onKeyDown(event));
      // The palette stays inside the window whatever its size, and its first place follows
      // the editor's canvas, which settles only after the columns have moved.
      window.addEventListener('resize', () => this.place());
      const canvas = document.getElementById('blocklyDiv');
      if (canvas) {
        new ResizeObserver(() => this.place()).observe(canvas);
      } else {
        this.place();
      }
    }

    applyState(state) {
      if (!this.element) return;
      const el = this.element;
      el.classList.toggle('minimized', !!state.isMinimized);
      el.style.display = state.isVisible === false ? 'none' : 'flex';
    }

    // The place the user chose, else the first place; in either case wholly inside the
    // window. The choice itself is kept, so the palette goes back to it when the window
    // grows again. A hidden palette is placed when it is shown.
    place(state = this.store() ? this.store().getPaletteState() : {}) {
      if (!this.isVisible() || this.move) return;
      const el = this.element;
      const position = state.position;
      let x;
      let y;
      if (position && position.x !== null && position.x !== undefined
          && position.y !== null && position.y !== undefined) {
        x = Number(position.x);
        y = Number(position.y);
      } else {
        ({ x, y } = this.firstPlace());
      }
      el.style.left = clamp(x, 0, window.innerWidth - el.offsetWidth) + 'px';
      el.style.top = clamp(y, 0, window.innerHeight - el.offsetHeight) + 'px';
      el.style.right = 'auto';
      el.style.bottom = 'auto';
    }

    // The top right of the editor's canvas, between the toolbox (with an open flyout) and
    // the column of scroll bar, zoom buttons and trash can. A canvas too narrow for that
    // leaves the top of the prompt preview, which holds text only.
    firstPlace() {
      const width = this.element.offsetWidth;
      const canvas = document.getElementById('blocklyDiv');
      const preview = document.getElementById('promptPreview');
      if (canvas) {
        const area = canvas.getBoundingClientRect();
        let left = area.left;
        let right = area.right;
        for (const part of canvas.querySelectorAll('.blocklyToolbox, .blocklyToolboxFlyout')) {
          const r = part.getBoundingClientRect();
          if (r.width > 0) left = Math.max(left, r.right);
        }
        for (const r of rightHandControls(canvas)) {
          right = Math.min(right, r.left);
        }
        if (right - left >= width + 2 * CANVAS_MARGIN) {
          return { x: right - CANVAS_MARGIN - width, y: area.top + CANVAS_MARGIN };
        }
      }
      if (preview) {
        const r = preview.getBoundingClientRect();
        return { x: r.right - CANVAS_MARGIN - width, y: r.top + CANVAS_MARGIN };
      }
      return { x: window.innerWidth - width, y: 0 };
    }

    show() {
      if (!this.element) return;
      this.element.style.display = 'flex';
      this.saveState({ isVisible: true });
      this.place();
    }

    hide() {
      if (!this.element) return;
      this.element.style.display = 'none';
      this.saveState({ isVisible: false });
    }

    toggle() {
      if (!this.element) return;
      if (this.element.style.display === 'none') this.show();
      else this.hide();
    }

    isVisible() {
      return !!this.element && this.element.style.display !== 'none';
    }

    toggleMinimize() {
      if (!this.element) return;
      const minimized = this.element.classList.toggle('minimized');
      this.saveState({ isMinimized: minimized });
      // Opened again near the bottom, the full palette would reach past the window.
      this.place();
    }

    render() {
      if (!this.list || !this.store()) return;
      this.list.replaceChildren();
      const favorites = this.store().getFavorites();
      if (favorites.length === 0) {
        const empty = document.createElement('div');
        empty.className = 'palette-empty';
        const text = document.createElement('p');
        text.textContent = pt('blockFavorites.palette.empty', 'No favorites yet');
        const hint = document.createElement('small');
        hint.className = 'palette-hint';
        hint.textContent = pt('blockFavorites.palette.hint', 'Right-click a block to add');
        empty.append(text, hint);
        this.list.appendChild(empty);
        return;
      }
      for (const favorite of favorites) {
        const entry = document.createElement('div');
        entry.className = 'palette-block';
        entry.dataset.favoriteId = favorite.id;
        entry.title = favorite.name;
        const icon = document.createElement('span');
        icon.className = 'palette-block-icon';
        icon.textContent = iconFor(favorite.blockType);
        const name = document.createElement('span');
        name.className = 'palette-block-name';
        name.textContent = shortName(String(favorite.name));
        const remove = document.createElement('button');
        remove.className = 'palette-block-remove';
        remove.dataset.favoriteId = favorite.id;
        remove.title = pt('blockFavorites.remove', 'Remove');
        remove.textContent = '\u00D7';
        entry.append(icon, name, remove);
        this.list.appendChild(entry);
        this.bindEntry(entry, remove, favorite);
      }
    }

    bindEntry(entry, remove, favorite) {
      remove.addEventListener('mousedown', (event) => event.stopPropagation());
      remove.addEventListener('click', (event) => {
        event.stopPropagation();
        if (this.store()) this.store().removeFavorite(favorite.id);
      });
      entry.addEventListener('mousedown', (event) => {
        if (event.button !== 0 || remove.contains(event.target)) return;
        event.preventDefault();
        const preview = document.createElement('div');
        preview.className = 'palette-drag-preview';
        preview.textContent = favorite.name;
        document.body.appendChild(preview);
        this.blockDrag = { favorite, preview };
        this.placePreview(event);
      });
    }

    placePreview(event) {
      const preview = this.blockDrag.preview;
      preview.style.left = (event.clientX - 30) + 'px';
      preview.style.top = (event.clientY - 15) + 'px';
    }

    onHeaderMouseDown(event) {
      if (event.target.closest('.palette-btn')) return;
      const rect = this.element.getBoundingClientRect();
      this.move = { dx: event.clientX - rect.left, dy: event.clientY - rect.top };
      this.element.classList.add('dragging');
      event.preventDefault();
    }

    onMouseMove(event) {
      if (this.move) {
        const el = this.element;
        el.style.left = clamp(event.clientX - this.move.dx, 0, window.innerWidth - el.offsetWidth) + 'px';
        el.style.top = clamp(event.clientY - this.move.dy, 0, window.innerHeight - el.offsetHeight) + 'px';
        el.style.right = 'auto';
        el.style.bottom = 'auto';
      } else if (this.blockDrag) {
        this.placePreview(event);
      }
    }

    onMouseUp(event) {
      if (this.move) {
        this.move = null;
        this.element.classList.remove('dragging');
        const rect = this.element.getBoundingClientRect();
        this.saveState({ position: { x: rect.left, y: rect.top } });
        return;
      }
      if (!this.blockDrag) return;
      const { favorite, preview } = this.blockDrag;
      this.blockDrag = null;
      preview.remove();
      const canvas = document.getElementById('blocklyDiv');
      const ws = window.workspace;
      if (!canvas || !ws || !this.store()) return;
      const r = canvas.getBoundingClientRect();
      const x = event.clientX;
      const y = event.clientY;
      // A click on the entry (released on the palette itself) places the chain where the
      // editor has room for it.
      if (this.element.contains(event.target)) {
        this.store().insertFavorite(favorite.id);
        return;
      }
      if (x < r.left || x > r.right || y < r.top || y > r.bottom) return;
      const point = Blockly.utils.svgMath.screenToWsCoordinates(ws, new Blockly.utils.Coordinate(x, y));
      this.store().insertFavorite(favorite.id, point.x, point.y);
    }

    onKeyDown(event) {
      if (!event.ctrlKey || event.key !== 'b' || isTextField(event.target)) return;
      event.preventDefault();
      this.toggle();
    }
  }

  window.FloatingPalette = FloatingPalette;
})();
