// Changes the program makes to the blocks for the user: an autofix, a pattern, a favourite
// or a template placed, a wizard's chain, work received by QR code or over the LAN. Each is
// one step of the user's undo list that puts back exactly the workspace before it (block
// positions included), the project counts as changed, and new blocks land where the user
// sees them: in the visible part of the editor, clear of the toolbox, the palette and the
// other chains.
//
// A step keeps the whole workspace before and after the change and loads one of them on
// undo and redo. The editor's own events could not undo every such change exactly (a block
// inserted into a chain moves and reconnects others), and a workspace of at most a hundred
// blocks is small to keep.
(function () {
  'use strict';

  if (window.blockEdits || typeof Blockly === 'undefined') {
    return;
  }

  const STEP_TYPE = 'tovali_block_edit';
  const GAP = 20; // screen pixels kept between placed blocks and what is around them
  const GRID = 10; // screen pixels between the places tried for new blocks
  const FIT_MIN_SCALE = 0.5; // the smallest zoom that work is shown at to fit the view

  function callGlobal(name, ...args) {
    return typeof window[name] === 'function' ? window[name](...args) : undefined;
  }

  // Runs `action` and puts the editor's event switch, undo recording and event group back as
  // they were, also when it throws part-way: the editor's own loading leaves events off and
  // undo recording unset when one of its blocks fails.
  function keepingEventState(action) {
    const Events = Blockly.Events;
    const enabled = Events.isEnabled();
    const recordUndo = Events.getRecordUndo();
    const group = Events.getGroup();
    try {
      return action();
    } finally {
      if (enabled) {
        while (!Events.isEnabled()) {
          Events.enable();
        }
      }
      Events.setRecordUndo(recordUndo);
      Events.setGroup(group);
    }
  }

  function save(ws) {
    return Blockly.serialization.workspaces.save(ws);
  }

  // Puts `state` in place of every block, without events: the step that asked for it is the
  // one record of the change.
  function loadQuietly(ws, state) {
    keepingEventState(() => {
      Blockly.Events.disable();
      try {
        Blockly.serialization.workspaces.load(state || {}, ws);
      } catch (e) {
        // A refused load leaves resizing off and the text measuring cache on.
        ws.setResizesEnabled(true);
        Blockly.utils.dom.stopTextWidthCache();
        throw e;
      }
    });
  }

  // What every view of the blocks shows after a change made without events.
  function refreshViews(changed) {
    callGlobal('updatePreview', callGlobal('getWorkspaceCode'));
    callGlobal('updateBlockCounter');
    if (changed && window.projectManager && typeof window.projectManager.markDirty === 'function') {
      window.projectManager.markDirty();
    }
    callGlobal('updateUndoRedoButtons');
  }

  // One step of the undo list: the workspace before and after the change.
  class BlockEditStep extends Blockly.Events.Abstract {
    constructor(ws, before, after) {
      super();
      this.type = STEP_TYPE;
      this.workspaceId = ws.id;
      // A group of its own: the editor undoes a whole group at once.
      this.group = Blockly.utils.idGenerator.genUid();
      this.recordUndo = true;
      this.isUiEvent = false;
      this.before = before;
      this.after = after;
    }

    run(forward) {
      const ws = this.getEventWorkspace_();
      loadQuietly(ws, forward ? this.after : this.before);
      // Undone, the change that a zoom-out was made to show takes that work away with it.
      if (!forward && programZoom && programZoom.madeFor === this) {
        endProgramZoom(ws);
      }
      endProgramZoomIfEmpty(ws);
      refreshViews(true);
    }
  }

  function isStep(event) {
    return !!event && event.type === STEP_TYPE;
  }

  // A change that would take the editor past the block limit; its message is the limit
  // notice in the user's language.
  class LimitError extends Error {}

  function limitError() {
    const text = typeof window.t === 'function' ? window.t('blocks.warning.limit') : '';
    return new LimitError(text || 'Block limit reached');
  }

  // A change may not add blocks past the block limit.
  function pastLimit(countBefore, count) {
    return count > countBefore && count > window.BLOCK_LIMIT;
  }

  // Throws what replace() would throw at the limit (after telling the user) for work of
  // `count` blocks, without touching the editor: for a caller that changes more than the
  // blocks and must know first.
  function checkReplaceCount(count) {
    const ws = window.workspace;
    if (ws && pastLimit(ws.getAllBlocks(false).length, count)) {
      refusedAtLimit();
      throw limitError();
    }
  }

  // A change refused at the limit tells the user as a block dragged in past it does: the
  // counter's notice. The counter goes first: it drops any notice while the count is under
  // the limit, and the notice is to stay until the next change.
  function refusedAtLimit() {
    callGlobal('updateBlockCounter');
    callGlobal('showBlockLimitWarning');
    callGlobal('updateUndoRedoButtons');
  }

  // Draws the change now and lets the editor bump apart what the change left closer than its
  // snap radius to another chain: the chains it redrew, and the new ones (moved into place
  // after they were drawn). The editor would otherwise bump them at its next drawing, with
  // events on: a second undo step that takes only the bump back. Chains the change did not
  // touch stay where the user put them.
  function settle(ws, topsBefore) {
    renderNow(ws);
    for (const top of ws.getTopBlocks(false)) {
      if (!topsBefore.has(top.id)) {
        top.bumpNeighbours();
      }
    }
  }

  // Runs `change(ws)` as one step of the undo list and answers what it answered. The change
  // runs without the editor's events: this step alone records it. When `change` throws, or
  // leaves more blocks than the block limit allows where there were fewer, the workspace and
  // the view are put back as they were and the error thrown (a LimitError for the limit,
  // after the user has been told). A change that changes nothing makes no step.
  function apply(change) {
    const ws = window.workspace;
    if (!ws) {
      throw new Error('The block editor is not ready');
    }
    const before = save(ws);
    const view = viewOf(ws);
    const zoomBefore = programZoom;
    const countBefore = ws.getAllBlocks(false).length;
    const topsBefore = new Set(ws.getTopBlocks(false).map((block) => block.id));
    let result;
    try {
      keepingEventState(() => {
        Blockly.Events.disable();
        result = change(ws);
        if (pastLimit(countBefore, ws.getAllBlocks(false).length)) {
          throw limitError();
        }
        settle(ws, topsBefore);
      });
    } catch (e) {
      loadQuietly(ws, before);
      restoreView(ws, view);
      programZoom = zoomBefore;
      refreshViews(false);
      if (e instanceof LimitError) {
        refusedAtLimit();
      }
      throw e;
    }
    const after = save(ws);
    if (JSON.stringify(before) === JSON.stringify(after)) {
      return result;
    }
    // Straight onto the undo list, so that the next Ctrl+Z takes it back however soon it
    // comes; the listeners hear of it at the same time.
    ws.fireChangeListener(new BlockEditStep(ws, before, after));
    refreshViews(true);
    return result;
  }

  // Puts `state` in place of the user's blocks as one undo step and brings them into view.
  // A state the editor refuses leaves the blocks as they were and is thrown.
  function replace(state) {
    apply((ws) => loadQuietly(ws, state));
    showBlocks(window.workspace, window.workspace.getTopBlocks(false));
  }

  // ---- Drops the program takes back -------------------------------------------------

  // A block the user dragged in that the program takes away again (a template block that
  // becomes its chain, a block over the limit) leaves nothing to undo: its drag is taken off
  // the undo list with every step of the same gesture (a block the drop pushed down the
  // chain moved too). The editor reports a drag on a timer, which on a busy machine may run
  // after the block has gone: such steps are taken off as they arrive.
  const goneBlocks = new Set();
  const goneGroups = new Set();
  const watched = new WeakSet();

  function isGone(event) {
    return goneBlocks.has(event.blockId) || (!!event.group && goneGroups.has(event.group));
  }

  function dropGoneSteps(ws) {
    const stack = ws.getUndoStack();
    for (const event of stack) {
      if (goneBlocks.has(event.blockId) && event.group) {
        goneGroups.add(event.group);
      }
    }
    let dropped = false;
    for (let i = stack.length - 1; i >= 0; i -= 1) {
      if (isGone(stack[i])) {
        stack.splice(i, 1);
        dropped = true;
      }
    }
    return dropped;
  }

  // Disposes the dragged-in `block` without events (blocks below it close up) and forgets
  // its drag.
  function takeBackDrop(ws, block) {
    keepingEventState(() => {
      Blockly.Events.disable();
      if (!block.isDeadOrDying()) {
        block.dispose(true);
      }
    });
    goneBlocks.add(block.id);
    if (!watched.has(ws)) {
      watched.add(ws);
      // The editor puts a step on the undo list before it tells the listeners about it.
      ws.addChangeListener((event) => {
        if (event.recordUndo && isGone(event) && dropGoneSteps(ws)) {
          callGlobal('updateUndoRedoButtons');
        }
      });
    }
    dropGoneSteps(ws);
    callGlobal('updateUndoRedoButtons');
  }

  // ---- Where new blocks go -----------------------------------------------------------

  function visibleRect(element) {
    if (!element || element.getClientRects().length === 0) {
      return null;
    }
    const style = window.getComputedStyle(element);
    if (style.display === 'none' || style.visibility === 'hidden') {
      return null;
    }
    const rect = element.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0 ? rect : null;
  }

  function box(left, top, width, height) {
    return { left, top, right: left + width, bottom: top + height, width, height };
  }

  function overlaps(a, b, margin = 0) {
    return a.left < b.right + margin && b.left < a.right + margin
      && a.top < b.bottom + margin && b.top < a.bottom + margin;
  }

  function inside(inner, outer) {
    return inner.left >= outer.left && inner.right <= outer.right
      && inner.top >= outer.top && inner.bottom <= outer.bottom;
  }

  // The part of the window where the editor's canvas shows blocks: its drawing surface
  // within the window, right of the toolbox and of an open flyout.
  function canvasArea(ws) {
    const svg = visibleRect(ws.getParentSvg());
    if (!svg) {
      return null;
    }
    let left = Math.max(svg.left, 0);
    const root = ws.getInjectionDiv();
    for (const selector of ['.blocklyToolbox', '.blocklyToolboxDiv', '.blocklyFlyout']) {
      for (const element of root.querySelectorAll(selector)) {
        const rect = visibleRect(element);
        if (rect && rect.left <= left + 1 && rect.right > left) {
          left = rect.right;
        }
      }
    }
    const right = Math.min(svg.right, window.innerWidth);
    const top = Math.max(svg.top, 0);
    const bottom = Math.min(svg.bottom, window.innerHeight);
    return right - left > 0 && bottom - top > 0 ? box(left, top, right - left, bottom - top) : null;
  }

  // What floats over the canvas: the palette, the editor's trash can and zoom buttons.
  function overlays(ws) {
    const rects = [];
    const palette = visibleRect(document.getElementById('floatingPalette'));
    if (palette) {
      rects.push(palette);
    }
    return rects.concat(editorControls(ws));
  }

  // The window boxes of the editor's trash can and zoom buttons, by the editor's own account:
  // the boxes of their drawings hold the whole picture sheet each button shows a part of.
  function editorControls(ws) {
    const rects = [];
    const svg = visibleRect(ws.getParentSvg());
    if (!svg) {
      return rects;
    }
    const positionable = Blockly.ComponentManager.Capability.POSITIONABLE;
    for (const component of ws.getComponentManager().getComponents(positionable, true)) {
      const r = typeof component.getBoundingRectangle === 'function' ? component.getBoundingRectangle() : null;
      if (r) {
        rects.push(box(svg.left + r.left, svg.top + r.top, r.right - r.left, r.bottom - r.top));
      }
    }
    return rects;
  }

  function chainRect(block) {
    return block.getSvgRoot().getBoundingClientRect();
  }

  function toScreen(ws, x, y) {
    return Blockly.utils.svgMath.wsToScreenCoordinates(ws, new Blockly.utils.Coordinate(x, y));
  }

  // Moves the chain under `top` so that its drawn box starts at the window point (x, y).
  function moveChainTo(ws, top, x, y) {
    const rect = chainRect(top);
    top.moveBy((x - rect.left) / ws.scale, (y - rect.top) / ws.scale);
  }

  // Scrolls the canvas so that the window rectangle `rect` (the blocks' box) shows whole in
  // the free part of the canvas, clear of what floats over it, at the free place nearest its
  // top left; nothing when it already shows so. A box larger than the free room shows from
  // its top left.
  function scrollIntoView(ws, rect) {
    const area = canvasArea(ws);
    if (!area) {
      return;
    }
    const floating = overlays(ws);
    if (inside(rect, area) && !floating.some((o) => overlaps(rect, o))) {
      return;
    }
    const corner = { x: area.left + GAP, y: area.top + GAP };
    const spot = freePlace(area, rect, corner, [], floating, GAP) || corner;
    ws.scroll(ws.scrollX + spot.x - rect.left, ws.scrollY + spot.y - rect.top);
  }

  function unionRect(rects) {
    const left = Math.min(...rects.map((r) => r.left));
    const top = Math.min(...rects.map((r) => r.top));
    const right = Math.max(...rects.map((r) => r.right));
    const bottom = Math.max(...rects.map((r) => r.bottom));
    return box(left, top, right - left, bottom - top);
  }

  // The zoom-out showBlocks last made: the scale it set, the user's own scale before it, and
  // the step of the undo list whose work it was made to show (null: the work was opened).
  // The canvas at any other scale was zoomed by the user (or by a project's saved view),
  // and that scale is their own from then on. Kept across a new editor, which takes over
  // the old one's view.
  let programZoom = null;

  // The user's own scale, with a zoom-out of the program's still in place taken back.
  function ownScale(ws) {
    if (programZoom && ws.scale === programZoom.scale) {
      return programZoom.own;
    }
    programZoom = null;
    return ws.scale;
  }

  // Ends a zoom-out of the program's that is still in place: the canvas goes back to the
  // user's own scale.
  function endProgramZoom(ws) {
    const own = ownScale(ws);
    programZoom = null;
    if (ws.scale !== own) {
      ws.setScale(own);
    }
  }

  // A zoom-out lasts only while the work it was made for is shown: an emptied canvas (New,
  // the blocks deleted or undone, a pattern built in place of the blocks) takes the next
  // blocks at the user's own scale.
  function endProgramZoomIfEmpty(ws) {
    if (programZoom && ws.getTopBlocks(false).length === 0) {
      endProgramZoom(ws);
    }
  }

  // Brings the blocks (a whole workspace just loaded) into view, clear of the editor's
  // controls and the palette; a view that shows them so stays as it is. Blocks laid out in a
  // larger window than this one, or that the controls leave no room for (a narrow canvas),
  // are shown smaller, down to FIT_MIN_SCALE, so that they fit. Such a zoom-out lasts only
  // while it is needed: the next blocks shown start from the user's own scale again.
  function showBlocks(ws, blocks) {
    if (!ws || blocks.length === 0) {
      return;
    }
    const own = ownScale(ws);
    if (ws.scale !== own) {
      ws.setScale(own);
    }
    renderNow(ws);
    let rect = unionRect(blocks.map(chainRect));
    const area = canvasArea(ws);
    if (area) {
      const room = Math.min((area.width - 2 * GAP) / rect.width, (area.height - 2 * GAP) / rect.height);
      const scale = Math.max(FIT_MIN_SCALE, ws.scale * room);
      if (room < 1 && scale < ws.scale) {
        ws.setScale(scale);
        rect = unionRect(blocks.map(chainRect));
      }
      const floating = overlays(ws);
      const shown = (r) => inside(r, area) && !floating.some((o) => overlaps(r, o));
      const corner = { x: area.left + GAP, y: area.top + GAP };
      while (!shown(rect) && !freePlace(area, rect, corner, [], floating, GAP) && ws.scale > FIT_MIN_SCALE) {
        ws.setScale(Math.max(FIT_MIN_SCALE, ws.scale * 0.9));
        rect = unionRect(blocks.map(chainRect));
      }
    }
    const stack = ws.getUndoStack();
    const madeFor = stack.length > 0 && isStep(stack[stack.length - 1]) ? stack[stack.length - 1] : null;
    programZoom = ws.scale < own ? { scale: ws.scale, own, madeFor } : null;
    scrollIntoView(ws, rect);
  }

  // After a saved view has been put back: blocks that reach past the canvas's right or
  // bottom edge were in view in the larger window the view was saved in, and the blocks are
  // brought into this one's. A view that cuts blocks only at its top or left is the user's
  // own and stays.
  function showBlocksOfSavedView(ws) {
    const blocks = ws ? ws.getTopBlocks(false) : [];
    if (blocks.length === 0) {
      return;
    }
    // Loaded blocks are drawn already; drawing again would nudge the restored view.
    const area = canvasArea(ws);
    const rect = unionRect(blocks.map(chainRect));
    if (area && (rect.right > area.right || rect.bottom > area.bottom)) {
      showBlocks(ws, blocks);
    }
  }

  function renderNow(ws) {
    if (Blockly.renderManagement && typeof Blockly.renderManagement.triggerQueuedRenders === 'function') {
      Blockly.renderManagement.triggerQueuedRenders(ws);
    }
  }

  // Screen pixels kept between a new chain and the other chains: at least the editor's snap
  // radius at the current zoom, or the editor bumps the two apart at its next drawing.
  function spacing(ws) {
    const radius = Blockly.config && typeof Blockly.config.snapRadius === 'number' ? Blockly.config.snapRadius : 28;
    return Math.max(GAP, Math.ceil(radius * ws.scale) + 4);
  }

  // The free place for a box of `size` nearest the window point `goal`: inside the canvas
  // area, `margin` clear of the chains `others` and GAP clear of the overlays; null when
  // there is none.
  function freePlace(area, size, goal, others, floating, margin) {
    let best = null;
    let bestDistance = Infinity;
    for (let y = area.top + margin; y + size.height + GAP <= area.bottom; y += GRID) {
      for (let x = area.left + GAP; x + size.width + GAP <= area.right; x += GRID) {
        const distance = (x - goal.x) ** 2 + (y - goal.y) ** 2;
        if (distance >= bestDistance) {
          continue;
        }
        const candidate = box(x, y, size.width, size.height);
        if (!others.some((o) => overlaps(candidate, o, margin)) && !floating.some((o) => overlaps(candidate, o, GAP))) {
          best = { x, y };
          bestDistance = distance;
        }
      }
    }
    return best;
  }

  // Where a chain without a drop point goes: after the other chains in reading order, below
  // the lowest of them and never above the visible top edge, in line with the last one when
  // it fits, clear of the palette and the editor's controls. Answers the window point for
  // its box and how far the canvas must then scroll up for the chain to show whole (its top
  // stays in view when it is taller than the view). Where what floats over the canvas
  // leaves that row no room, the canvas scrolls further, to the nearest row that has some.
  function belowOthers(ws, area, size, others, floating, margin) {
    const last = ws.getTopBlocks(true).filter((block) => others.has(block)).pop();
    const rects = [...others].map(chainRect);
    let y = area.top + margin;
    for (const rect of rects) {
      y = Math.max(y, rect.bottom + margin);
    }
    const scroll = Math.max(0, Math.min(y + size.height + GAP - area.bottom, y - area.top - margin));
    const leftmost = area.left + GAP;
    const rightmost = Math.max(leftmost, area.right - GAP - size.width);
    const start = Math.min(Math.max(last ? chainRect(last).left : leftmost, leftmost), rightmost);
    const candidates = [start];
    for (let at = leftmost; at <= rightmost; at += GRID) {
      candidates.push(at);
    }
    candidates.sort((a, b) => Math.abs(a - start) - Math.abs(b - start));
    for (let shownTop = y - scroll; shownTop >= area.top + margin; shownTop -= GRID) {
      const clear = (at) => !floating.some((o) => overlaps(box(at, shownTop, size.width, size.height), o, GAP));
      const x = candidates.find(clear);
      if (x !== undefined) {
        return { x, y, scroll: y - shownTop };
      }
    }
    return { x: start, y, scroll };
  }

  // Places the new chain under `top` where the user sees it, clear of the other chains by
  // more than the editor's snap radius. `preferred`, a workspace point for its top left (a
  // drop), is kept when the chain there is clear of the other chains; otherwise the chain
  // goes to the free place in view nearest it. Without a drop point, and when the view has
  // no free place, the chain goes after the others in reading order and the canvas scrolls
  // to it when needed.
  function place(ws, top, preferred) {
    renderNow(ws);
    const area = canvasArea(ws);
    if (!area) {
      if (preferred) {
        top.moveBy(preferred.x - top.getRelativeToSurfaceXY().x, preferred.y - top.getRelativeToSurfaceXY().y);
      }
      return;
    }
    const own = chainRect(top);
    const size = { width: own.width, height: own.height };
    const margin = spacing(ws);
    const otherTops = new Set(ws.getTopBlocks(false).filter((block) => block !== top));
    const others = [...otherTops].map(chainRect);
    const floating = overlays(ws);

    if (preferred) {
      // Where the chain's drawn box would start with its origin at the preferred point.
      const origin = toScreen(ws, top.getRelativeToSurfaceXY().x, top.getRelativeToSurfaceXY().y);
      const at = toScreen(ws, preferred.x, preferred.y);
      const goal = { x: at.x + own.left - origin.x, y: at.y + own.top - origin.y };
      const there = box(goal.x, goal.y, size.width, size.height);
      if (!others.some((o) => overlaps(there, o, margin))) {
        moveChainTo(ws, top, goal.x, goal.y);
        scrollIntoView(ws, chainRect(top));
        return;
      }
      const spot = freePlace(area, size, goal, others, floating, margin);
      if (spot) {
        moveChainTo(ws, top, spot.x, spot.y);
        return;
      }
    }
    const spot = belowOthers(ws, area, size, otherTops, floating, margin);
    moveChainTo(ws, top, spot.x, spot.y);
    if (spot.scroll > 0) {
      ws.scroll(ws.scrollX, ws.scrollY - spot.scroll);
    }
  }

  // ---- The view across a new editor --------------------------------------------------

  // Where the user looks: the zoom and the scroll offsets of the canvas.
  function viewOf(ws) {
    return { scale: ws.scale, scrollX: ws.scrollX, scrollY: ws.scrollY };
  }

  function restoreView(ws, view) {
    if (!view) {
      return;
    }
    if (ws.scale !== view.scale) {
      ws.setScale(view.scale);
    }
    ws.scroll(view.scrollX, view.scrollY);
  }

  window.blockEdits = Object.freeze({
    apply, replace, checkReplaceCount, place, showBlocks, showBlocksOfSavedView, editorControls,
    isStep, keepingEventState, loadQuietly, takeBackDrop, viewOf, restoreView, LimitError, refusedAtLimit,
    ownScale, endProgramZoom, endProgramZoomIfEmpty,
  });
})();
