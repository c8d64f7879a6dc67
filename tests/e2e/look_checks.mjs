// What the eye checks in a picture, checked by a script in the page: text that runs out of
// its box or is cut, button text too faint to read, a box outside the window, a light form
// field in the dark appearance, the editor's grid. Each check answers a list of problems,
// one line each; an empty list is a pass.

// Installed once per page as window.__looks.
const LOOKS_SCRIPT = String.raw`
window.__looks = (() => {
  // Computed colours come as rgb()/rgba(), or as color(srgb r g b / a) from color-mix().
  function parseColor(text) {
    let m = /^rgba?\(([^)]*)\)$/.exec(text);
    if (m) {
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
    }
    m = /^color\(srgb ([^)]*)\)$/.exec(text);
    if (m) {
      const p = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return { r: p[0] * 255, g: p[1] * 255, b: p[2] * 255, a: p.length > 3 ? p[3] : 1 };
    }
    return null;
  }

  function over(top, bottom) {
    const a = top.a;
    return { r: top.r * a + bottom.r * (1 - a), g: top.g * a + bottom.g * (1 - a),
      b: top.b * a + bottom.b * (1 - a), a: 1 };
  }

  function luminance(c) {
    const channel = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  }

  function contrast(a, b) {
    const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (l1 + 0.05) / (l2 + 0.05);
  }

  // The colours an element's text stands on: its own background and those under it, up to
  // the first opaque one. A gradient that is a box's whole background counts as each of its
  // stops; over an opaque colour it is a drawing (a select's arrow), not the background.
  function backgroundsOf(element) {
    const layers = [];
    for (let node = element; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      const colour = parseColor(style.backgroundColor);
      const stops = (style.backgroundImage.match(/rgba?\([^)]*\)/g) || []).map(parseColor)
        .filter((stop) => stop && stop.a > 0);
      if (stops.length > 0 && !(colour && colour.a >= 1)) {
        if (colour && colour.a > 0) layers.push(colour);
        return stops.map((stop) => layers.reduceRight((below, layer) => over(layer, below),
          over(stop, { r: 255, g: 255, b: 255 })));
      }
      if (colour && colour.a > 0) {
        layers.push(colour);
        if (colour.a >= 1) break;
      }
    }
    let base = { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i -= 1) base = over(layers[i], base);
    return [base];
  }

  function shown(element) {
    if (element.getClientRects().length === 0) return false;
    const style = getComputedStyle(element);
    if (style.visibility !== 'visible') return false;
    const r = element.getBoundingClientRect();
    return r.width > 1 && r.height > 1;
  }

  function describe(element) {
    const parts = [];
    for (let node = element; node && parts.length < 3; node = node.parentElement) {
      if (node.id) {
        parts.unshift('#' + node.id);
        break;
      }
      const classes = [...node.classList].slice(0, 2).map((c) => '.' + c).join('');
      parts.unshift(node.tagName.toLowerCase() + classes);
    }
    return parts.join(' > ');
  }

  function ownText(element) {
    return [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
  }

  function textRect(nodes) {
    let rect = null;
    for (const node of nodes) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        if (r.width === 0 && r.height === 0) continue;
        rect = rect ? { left: Math.min(rect.left, r.left), top: Math.min(rect.top, r.top),
          right: Math.max(rect.right, r.right), bottom: Math.max(rect.bottom, r.bottom) } : {
          left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }
    }
    return rect;
  }

  const scrolls = (value) => value === 'auto' || value === 'scroll';
  const clips = (value) => value !== 'visible';

  function isBox(style) {
    const border = ['Top', 'Right', 'Bottom', 'Left'].some((side) => parseFloat(style['border' + side + 'Width']) > 0
      && style['border' + side + 'Style'] !== 'none');
    const background = parseColor(style.backgroundColor);
    return border || (background && background.a > 0) || style.backgroundImage !== 'none'
      || clips(style.overflowX) || clips(style.overflowY);
  }

  // Text only there for screen readers (clipped to a pixel): 'hidden'. Text that a rule cuts
  // on purpose with an ellipsis: the box that cuts it, which must itself stay in its frames.
  function cutOnPurpose(element, root) {
    for (let node = element; node && node !== root.parentElement; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.clipPath !== 'none' || style.clip !== 'auto') return 'hidden';
      if (style.textOverflow === 'ellipsis' && clips(style.overflowX)) return node;
    }
    return null;
  }

  // Text of \`root\` that runs out of its own box or out of any framed box around it (one with
  // a border, a background or clipping), or that its box cuts. The text of a scrolling area
  // may leave it in the direction it scrolls; the glyphs' ink may reach a little beyond
  // their line's box.
  function overflow(root) {
    const problems = [];
    const slack = 1.5;
    for (const element of [root, ...root.querySelectorAll('*')]) {
      if (!(element instanceof HTMLElement) || element.closest('svg, select, option, textarea')) continue;
      const nodes = ownText(element);
      if (nodes.length === 0 || !shown(element)) continue;
      const cutter = cutOnPurpose(element, root);
      if (cutter === 'hidden') continue;
      const label = describe(element) + ' "' + element.textContent.trim().slice(0, 40) + '"';
      const own = getComputedStyle(element);
      let text;
      let from = element;
      if (cutter) {
        text = cutter.getBoundingClientRect();
        from = cutter.parentElement;
      } else {
        text = textRect(nodes);
        if (!text) continue;
        if (clips(own.overflowX) && !scrolls(own.overflowX) && element.scrollWidth > element.clientWidth + 1) {
          problems.push('cut sideways: ' + label);
          continue;
        }
        if (clips(own.overflowY) && !scrolls(own.overflowY) && element.scrollHeight > element.clientHeight + 1) {
          problems.push('cut at the foot: ' + label);
          continue;
        }
      }
      const fontSlack = parseFloat(own.fontSize) * 0.25;
      for (let box = from; box && box !== root.parentElement; box = box.parentElement) {
        const style = getComputedStyle(box);
        if (box === element || isBox(style)) {
          const r = box.getBoundingClientRect();
          const inner = {
            left: r.left + parseFloat(style.borderLeftWidth), right: r.right - parseFloat(style.borderRightWidth),
            top: r.top + parseFloat(style.borderTopWidth), bottom: r.bottom - parseFloat(style.borderBottomWidth),
          };
          const sideways = !scrolls(style.overflowX) && (text.left < inner.left - slack || text.right > inner.right + slack);
          const downwards = !scrolls(style.overflowY)
            && (text.top < inner.top - fontSlack || text.bottom > inner.bottom + fontSlack);
          if (sideways || downwards) {
            problems.push('runs out of ' + (box === element ? 'its box' : describe(box)) + ': ' + label);
            break;
          }
        }
        if (scrolls(style.overflowX) || scrolls(style.overflowY)) break;
      }
    }
    return problems;
  }

  // Every shown, enabled button of \`root\`: each of its texts against what it stands on.
  function buttonContrast(root, minimum) {
    const problems = [];
    const buttons = root.querySelectorAll('button, [role="button"], input[type="button"], input[type="submit"]');
    for (const button of buttons) {
      if (button.disabled || !shown(button)) continue;
      const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const holder = node.parentElement;
        if (node.textContent.trim() === '' || !shown(holder)) continue;
        // Emoji draw in their own colours.
        if (/^[\p{Extended_Pictographic}\uFE0F\u200D\s]+$/u.test(node.textContent)) continue;
        const style = getComputedStyle(holder);
        let alpha = 1;
        for (let n = holder; n && n !== document.documentElement; n = n.parentElement) {
          alpha *= parseFloat(getComputedStyle(n).opacity);
        }
        const colour = parseColor(style.color);
        if (!colour) continue;
        for (const background of backgroundsOf(holder)) {
          const ink = over({ ...colour, a: colour.a * alpha }, background);
          const ratio = contrast(ink, background);
          if (ratio < minimum) {
            problems.push('contrast ' + ratio.toFixed(2) + ': ' + describe(button) + ' "' + node.textContent.trim().slice(0, 30) + '"');
            break;
          }
        }
      }
    }
    return problems;
  }

  // In the dark appearance no form field is a light patch.
  function lightFields(root) {
    const problems = [];
    for (const field of root.querySelectorAll('select, input[type="text"], input[type="search"], input:not([type]), textarea')) {
      if (!shown(field)) continue;
      const [background] = backgroundsOf(field);
      if (luminance(background) > 0.35) problems.push('light field: ' + describe(field));
    }
    return problems;
  }

  function inWindow(selector) {
    const box = document.querySelector(selector);
    if (!box) return ['missing: ' + selector];
    const r = box.getBoundingClientRect();
    return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight ? []
      : ['outside the window: ' + selector + ' ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(',')];
  }

  // The editor's canvas shows its grid: the pattern fills it, in a colour that stands out.
  function grid() {
    const svg = document.querySelector('#blocklyDiv .blocklySvg');
    const background = document.querySelector('#blocklyDiv .blocklyMainBackground');
    if (!svg || !background) return ['no editor'];
    if (!getComputedStyle(background).fill.startsWith('url(')) return ['the canvas hides its grid: ' + getComputedStyle(background).fill];
    const line = svg.querySelector('pattern[id^="blocklyGridPattern"] line');
    const stroke = line && parseColor(getComputedStyle(line).stroke);
    const under = parseColor(getComputedStyle(svg).backgroundColor);
    if (!stroke || !under) return ['no grid colour'];
    const ratio = contrast(stroke, under);
    return ratio >= 1.3 ? [] : ['grid contrast ' + ratio.toFixed(2)];
  }

  // Lines of \`selector\`'s text that wrap inside a word of Latin letters or digits ("Use|r"),
  // where the word would have fitted on a line of its own.
  function midWordBreaks(selector) {
    const element = document.querySelector(selector);
    if (!element) return ['missing: ' + selector];
    const problems = [];
    const letter = /[A-Za-z0-9\u00C0-\u024F]/;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent;
      // A character below the middle of the one before it starts a new line (glyphs of
      // different fonts on one line have different tops).
      let last = null;
      for (let i = 0; i < text.length; i += 1) {
        if (text[i] === '\n') {
          last = null;
          continue;
        }
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        // A character at a wrap also has an empty box at the end of the line before.
        const r = [...range.getClientRects()].filter((box) => box.width > 0).pop();
        if (!r) continue;
        if (last && r.top > (last.top + last.bottom) / 2 && letter.test(text[i - 1]) && letter.test(text[i])) {
          let start = i;
          while (start > 0 && /\S/.test(text[start - 1])) start -= 1;
          let end = i;
          while (end < text.length && /\S/.test(text[end])) end += 1;
          const word = document.createRange();
          word.setStart(node, start);
          word.setEnd(node, end);
          const wordWidth = [...word.getClientRects()].reduce((sum, rect) => sum + rect.width, 0);
          if (wordWidth <= element.clientWidth) {
            problems.push('broken inside a word: ' + JSON.stringify(text.slice(start, i) + '|' + text.slice(i, end)));
          }
        }
        last = r;
      }
    }
    return problems;
  }

  // Everything about the box \`selector\` (a dialog, or the page).
  function check(selector, { dark }) {
    const root = document.querySelector(selector);
    if (!root) return ['missing: ' + selector];
    return [...inWindow(selector), ...overflow(root), ...buttonContrast(root, 4.5), ...(dark ? lightFields(root) : [])];
  }

  // Resolves once nothing on the page is moving: finite animations and transitions have
  // ended and a frame has been drawn.
  function settled() {
    const finite = document.getAnimations().filter((a) => a.effect
      && a.effect.getComputedTiming().endTime !== Infinity && a.playState === 'running');
    return Promise.all(finite.map((a) => a.finished.catch(() => null)))
      .then(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));
  }

  return { check, grid, midWordBreaks, settled, contrast, parseColor };
})();
return true;`;

export async function installLooks(app) {
  await app.execute(LOOKS_SCRIPT);
}

// The problems of the box `selector` in the current appearance.
export async function lookProblems(app, selector) {
  const dark = await app.execute(`return document.documentElement.getAttribute('data-theme') === 'dark';`);
  return app.execute('return window.__looks.check(arguments[0], arguments[1]);', selector, { dark });
}

export function gridProblems(app) {
  return app.execute('return window.__looks.grid();');
}

export function settled(app) {
  return app.execute('return window.__looks.settled();');
}

export function midWordBreaks(app, selector) {
  return app.execute('return window.__looks.midWordBreaks(arguments[0]);', selector);
}
