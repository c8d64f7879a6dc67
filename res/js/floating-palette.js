// The floating palette of favourite blocks: a small window over the page that lists the
// favourites; an entry dragged onto the editor places a copy of its blocks at the drop
// point. It can be moved, minimised and closed, and remembers all three.
(function () {
  'use strict';

  const NAME_LIMIT = 15;
  const NAME_KEEP = 13;
  // The palette keeps this far from what it must not cover.
  const CANVAS_MARGIN = 8;
  // A press and release closer than this many pixels is a click, not a move.
  const CLICK_SLOP = 3;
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

  function clamp(value, low, high) {
    return Math.max(low, Math.min(value, Math.max(low, high)));
  }

  // What the palette must leave in view, as boxes on screen: the page's columns and the
  // header (the sidebar, the preview with its validation panel), the footer's texts and the
  // limit notice, the editor's toolbox and open flyout, its scroll bars, zoom buttons and
  // trash can, and every block on the canvas unless `blocks` is false. The footer's free
  // room is where the palette waits, folded, when the canvas has none.
  function coveredParts({ blocks = true } = {}) {
    const boxes = [];
    const add = (r) => {
      if (r && r.right > r.left && r.bottom > r.top) boxes.push(r);
    };
    for (const part of document.querySelectorAll(
      '.app-header, .app-footer > *, .block-limit-tooltip, #projectSidebar, .preview-pane, .workspace > h2')) {
      add(part.getBoundingClientRect());
    }
    const canvas = document.getElementById('blocklyDiv');
    const area = canvas ? canvas.getBoundingClientRect() : null;
    if (canvas) {
      for (const part of canvas.querySelectorAll(
        '.blocklyToolbox, .blocklyToolboxFlyout, .blocklyMainWorkspaceScrollbar')) {
        if (getComputedStyle(part).display !== 'none') add(part.getBoundingClientRect());
      }
    }
    const ws = window.workspace;
    try {
      window.blockEdits.editorControls(ws).forEach(add);
      // Blocks as far as the canvas shows them.
      for (const block of blocks ? ws.getTopBlocks(false) : []) {
        const r = block.getSvgRoot().getBoundingClientRect();
        add({ left: Math.max(r.left, area.left), right: Math.min(r.right, area.right),
          top: Math.max(r.top, area.top), bottom: Math.min(r.bottom, area.bottom) });
      }
    } catch (e) {
      // No editor yet: the page's own parts are all there is.
    }
    return boxes;
  }

  function overlaps(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }

  function overlapArea(a, b) {
    return Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left))
      * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
  }

  // True when `box` keeps CANVAS_MARGIN from every box in `covered`.
  function clearOf(box, covered) {
    return !covered.some((r) => overlaps(box, { left: r.left - CANVAS_MARGIN, right: r.right + CANVAS_MARGIN,
      top: r.top - CANVAS_MARGIN, bottom: r.bottom + CANVAS_MARGIN }));
  }

  // The place for a `width` × `height` box nearest to `wanted` that lies inside the window and
  // keeps CANVAS_MARGIN from every box in `covered`; null when there is none. Any such place
  // touches either a window edge or the margin of a box on each axis, or is the wanted one
  // itself, so only those positions are tried.
  function freePlace(wanted, width, height, covered) {
    const right = window.innerWidth - width;
    const bottom = window.innerHeight - height;
    if (right < 0 || bottom < 0) return null;
    const xs = new Set([clamp(wanted.x, 0, right), 0, right]);
    const ys = new Set([clamp(wanted.y, 0, bottom), 0, bottom]);
    for (const r of covered) {
      xs.add(r.right + CANVAS_MARGIN).add(r.left - CANVAS_MARGIN - width);
      ys.add(r.bottom + CANVAS_MARGIN).add(r.top - CANVAS_MARGIN - height);
    }
    let best = null;
    let bestDistance = Infinity;
    for (const x of xs) {
      if (x < 0 || x > right) continue;
      for (const y of ys) {
        if (y < 0 || y > bottom) continue;
        const distance = Math.hypot(x - wanted.x, y - wanted.y);
        if (distance >= bestDistance) continue;
        const box = { left: x, top: y, right: x + width, bottom: y + height };
        if (clearOf(box, covered)) {
          best = { x, y };
          bestDistance = distance;
        }
      }
    }
    return best;
  }

  // With no free room even for the title bar: the place inside the window that covers least.
  function leastCoveringPlace(wanted, width, height, covered) {
    const right = Math.max(0, window.innerWidth - width);
    const bottom = Math.max(0, window.innerHeight - height);
    let best = { x: clamp(wanted.x, 0, right), y: clamp(wanted.y, 0, bottom) };
    let bestArea = Infinity;
    for (let x = 0; x <= right; x += 16) {
      for (let y = 0; y <= bottom; y += 16) {
        const box = { left: x, top: y, right: x + width, bottom: y + height };
        const area = covered.reduce((sum, r) => sum + overlapArea(box, r), 0);
        if (area < bestArea) {
          best = { x, y };
          bestArea = area;
        }
      }
    }
    return best;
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
      this.move = null; // { dx, dy, x, y } while the palette is being moved
      // The user opened the folded palette where it is: it stays there, inside the window,
      // also over blocks, until the user folds, hides or moves it or resizes the window.
      this.held = false;
      this.watchedId = null; // the editor whose changes move the palette
      this.placeQueued = false;
      this.queuedKeep = false;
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
      // The language and the colours change no room: the palette stays where it is unless
      // that place now covers something.
      window.addEventListener('localechange', () => {
        const title = this.element.querySelector('.palette-title');
        if (title) title.textContent = pt('blockFavorites.palette.title', 'Favorites');
        this.render();
        this.schedulePlace({ keep: true });
      });
      window.addEventListener('colorthemechange', () => this.schedulePlace({ keep: true }));
      document.addEventListener('keydown', (event) => this.onKeyDown(event));
      // The palette stays inside the window whatever its size, and goes back to the user's
      // place when a larger window has room there again. Its first place follows the
      // editor's canvas, which settles only after the columns have moved.
      window.addEventListener('resize', () => {
        this.held = false;
        this.place();
      });
      // The toolbox's width follows the language, and a new editor replaces the old one: the
      // palette stays unless its place now covers something.
      window.addEventListener('layoutchange', () => this.schedulePlace({ keep: true }));
      const canvas = document.getElementById('blocklyDiv');
      if (canvas) {
        new ResizeObserver(() => this.place()).observe(canvas);
        new MutationObserver(() => this.schedulePlace({ keep: true })).observe(canvas, { childList: true });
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

    // Where the user dropped the palette it stays, over whatever lies there, moved only as
    // far as it must be to lie wholly inside the window; the place itself is kept, so the
    // palette goes back to it when the window is large enough again. Until the user has
    // dropped it somewhere, the palette goes to its first place when it covers nothing
    // there; else to the nearest place where it covers nothing; else to the nearest place
    // off the canvas where its title bar alone covers nothing, folded to that bar
    // (`folded`, never stored), so that it never lies over the work; else, folded, to the
    // nearest free place on the canvas; else, folded, where it covers least. With `keep`, it
    // stays where it is while that place covers nothing. A hidden palette is placed when it
    // is shown.
    place({ keep = false } = {}) {
      if (!this.isVisible() || this.move || this.blockDrag) return;
      const ws = window.workspace;
      if (ws && typeof ws.isDragging === 'function' && ws.isDragging()) return;
      this.watchEditor(ws);
      const el = this.element;
      const chosen = this.chosenPlace();
      if (chosen) {
        el.classList.remove('folded');
        this.moveTo(this.inside(chosen));
        return;
      }
      if (this.held) {
        this.keepInside();
        return;
      }
      if (keep && this.coversNothing()) return;
      const wanted = this.firstPlace();
      // Both sizes are measured in this one task: nothing in between is drawn.
      el.classList.remove('folded');
      const width = el.offsetWidth;
      const fullHeight = el.offsetHeight;
      // Folded, the palette is its title bar within its border.
      el.classList.add('folded');
      const barHeight = el.offsetHeight;
      el.classList.remove('folded');
      const covered = coveredParts();
      let spot = freePlace(wanted, width, fullHeight, covered);
      let folded = false;
      if (!spot) {
        folded = fullHeight > barHeight;
        const canvas = document.getElementById('blocklyDiv');
        const offCanvas = canvas ? covered.concat([canvas.getBoundingClientRect()]) : covered;
        spot = freePlace(wanted, width, barHeight, offCanvas)
          || freePlace(wanted, width, barHeight, covered)
          || leastCoveringPlace(wanted, width, barHeight, covered);
      }
      el.classList.toggle('folded', folded);
      this.moveTo(spot);
    }

    moveTo(spot) {
      const el = this.element;
      el.style.left = Math.round(spot.x) + 'px';
      el.style.top = Math.round(spot.y) + 'px';
      el.style.right = 'auto';
      el.style.bottom = 'auto';
    }

    // The place where the user dropped the palette; null until then.
    chosenPlace() {
      const position = this.store() ? this.store().getPaletteState().position : null;
      if (!position || position.x === null || position.x === undefined
          || position.y === null || position.y === undefined) {
        return null;
      }
      const spot = { x: Number(position.x), y: Number(position.y) };
      return Number.isFinite(spot.x) && Number.isFinite(spot.y) ? spot : null;
    }

    // The place nearest `spot` where the palette, as it is drawn now, lies wholly inside the
    // window.
    inside(spot) {
      const el = this.element;
      return { x: clamp(spot.x, 0, window.innerWidth - el.offsetWidth),
        y: clamp(spot.y, 0, window.innerHeight - el.offsetHeight) };
    }

    keepInside() {
      const r = this.element.getBoundingClientRect();
      this.moveTo(this.inside({ x: r.left, y: r.top }));
    }

    // The user opened the folded palette from its title bar at the window point `wanted`:
    // it goes there when it covers none of the page's parts and controls there, blocks
    // aside; else to the nearest place that covers nothing; else to the nearest that covers
    // none of the page's parts, or that covers least of them. It stays there, over blocks
    // too.
    placeForUser(wanted) {
      const el = this.element;
      el.classList.remove('folded');
      const width = el.offsetWidth;
      const height = el.offsetHeight;
      const parts = coveredParts({ blocks: false });
      const at = { x: clamp(wanted.x, 0, window.innerWidth - width),
        y: clamp(wanted.y, 0, window.innerHeight - height) };
      const there = { left: at.x, top: at.y, right: at.x + width, bottom: at.y + height };
      this.moveTo((clearOf(there, parts) && at) || freePlace(wanted, width, height, coveredParts())
        || freePlace(wanted, width, height, parts) || leastCoveringPlace(wanted, width, height, parts));
      this.held = true;
    }

    // One click of the user shows the list: where the program's own rule finds room for
    // it, there; else where the palette is, over blocks if need be (see placeForUser).
    unfold() {
      const el = this.element;
      if (el.classList.contains('minimized')) {
        el.classList.remove('minimized');
        this.saveState({ isMinimized: false });
      }
      this.held = false;
      this.place();
      if (el.classList.contains('folded')) {
        const r = el.getBoundingClientRect();
        this.placeForUser({ x: r.left, y: r.top });
      }
    }

    // True when the palette, as it is drawn now, leaves everything it must in view. A pixel
    // less of margin: its place was rounded to whole pixels.
    coversNothing() {
      const r = this.element.getBoundingClientRect();
      const inside = r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
      const margin = CANVAS_MARGIN - 1;
      return inside && !coveredParts().some((part) => overlaps(r, {
        left: part.left - margin, right: part.right + margin, top: part.top - margin, bottom: part.bottom + margin,
      }));
    }

    // Once per frame at most: the editor reports many changes at once. With `keep` the
    // palette moves only when its place now covers something; a request without it in the
    // same frame wins.
    schedulePlace({ keep = false } = {}) {
      this.queuedKeep = this.placeQueued ? this.queuedKeep && keep : keep;
      if (this.placeQueued) return;
      this.placeQueued = true;
      requestAnimationFrame(() => {
        this.placeQueued = false;
        this.place({ keep: this.queuedKeep });
      });
    }

    // Blocks moved, made or deleted: the room on the canvas changed, and the palette looks
    // for the user's place again. The view scrolled or zoomed, a flyout opened, a new look:
    // the palette stays unless it now covers something. The editor is built anew on a
    // change of language.
    watchEditor(ws) {
      // By its id: the palette must not keep an editor that a change of language replaced.
      if (!ws || ws.id === this.watchedId || typeof ws.addChangeListener !== 'function') return;
      this.watchedId = ws.id;
      ws.addChangeListener((event) => {
        if (ws !== window.workspace || (event.type === Blockly.Events.BLOCK_DRAG && event.isStart)) return;
        this.schedulePlace({ keep: !!event.isUiEvent });
      });
    }

    // The top right of the editor's canvas, between the toolbox and the column of scroll
    // bar, zoom buttons and trash can; the search for free room starts there.
    firstPlace() {
      const width = this.element.offsetWidth;
      const canvas = document.getElementById('blocklyDiv');
      if (!canvas) return { x: window.innerWidth - width, y: 0 };
      const area = canvas.getBoundingClientRect();
      let right = area.right;
      const bar = canvas.querySelector('.blocklyMainWorkspaceScrollbar.blocklyScrollbarVertical');
      if (bar && bar.getBoundingClientRect().width > 0) right = Math.min(right, bar.getBoundingClientRect().left);
      return { x: right - CANVAS_MARGIN - width, y: area.top + CANVAS_MARGIN };
    }

    show() {
      if (!this.element) return;
      this.held = false;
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

    // Shown as its title bar alone (minimised, or folded for want of room), the palette
    // opens its list; else it is minimised.
    toggleMinimize() {
      if (!this.element) return;
      const el = this.element;
      if (el.classList.contains('minimized') || el.classList.contains('folded')) {
        this.unfold();
        return;
      }
      el.classList.add('minimized');
      this.saveState({ isMinimized: true });
      this.held = false;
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
      this.move = { dx: event.clientX - rect.left, dy: event.clientY - rect.top, x: event.clientX, y: event.clientY };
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
        const moved = Math.hypot(event.clientX - this.move.x, event.clientY - this.move.y) > CLICK_SLOP;
        this.move = null;
        this.element.classList.remove('dragging');
        // A click on the title bar is no move: the palette keeps its place, and one folded
        // for want of room opens its list.
        if (!moved) {
          if (this.element.classList.contains('folded')) this.unfold();
          return;
        }
        // Dropped: the user's place from now on (see place), wherever it lies.
        this.element.classList.remove('folded');
        const rect = this.element.getBoundingClientRect();
        this.saveState({ position: { x: rect.left, y: rect.top } });
        this.moveTo(this.inside({ x: rect.left, y: rect.top }));
        return;
      }
      if (!this.blockDrag) return;
      const { favorite, preview } = this.blockDrag;
      this.blockDrag = null;
      preview.remove();
      this.schedulePlace();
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
