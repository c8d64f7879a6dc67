// Favourite blocks: a block and the chain below it, saved from the block menu into local
// storage and placed again from the floating palette. The store also keeps the palette's
// position, minimised state and visibility.
(function () {
  'use strict';

  const STORAGE_KEY = 'tovali-xel-block-favorites';
  const PARTICLE_WORDS = {
    ga: 'が', wo: 'を', ni: 'に', de: 'で', to: 'と', he: 'へ', kara: 'から', made: 'まで', yori: 'より',
  };
  const ARTICLE_WORDS = ['a', 'an', 'the', 'this', 'that', 'please'];
  const FIXED_VERBS = ['analyze', 'summarize', 'translate', 'create', 'generate', 'convert', 'delete',
    'update', 'extract', 'explain', 'describe', 'teach'];

  function ft(key, fallback) {
    return typeof window.t === 'function' ? window.t(key) : fallback;
  }

  function defaultPaletteState() {
    return { position: { x: null, y: null }, isMinimized: false, isVisible: true };
  }

  class BlockFavoritesManager {
    constructor() {
      this.data = this.load();
    }

    load() {
      try {
        const stored = localStorage.getItem(STORAGE_KEY);
        if (stored) {
          const parsed = JSON.parse(stored);
          return {
            blocks: Array.isArray(parsed.blocks) ? parsed.blocks : [],
            paletteState: parsed.paletteState && typeof parsed.paletteState === 'object'
              ? parsed.paletteState : defaultPaletteState(),
          };
        }
      } catch (e) {
        console.error('Failed to load block favorites:', e);
      }
      return { blocks: [], paletteState: defaultPaletteState() };
    }

    save() {
      return window.pageHelpers.store(STORAGE_KEY, JSON.stringify(this.data), 'blockFavorites.storageFailed',
        'The favourites could not be stored');
    }

    // Makes `change` to the favourites and stores them. When the storage refuses them, the
    // change is taken back (the stored favourites stay as they were, the user is told): false.
    commit(change) {
      const previous = JSON.stringify(this.data);
      change(this.data);
      if (this.save()) {
        return true;
      }
      this.data = JSON.parse(previous);
      return false;
    }

    notify(action, favorite) {
      const detail = favorite === undefined ? { action } : { action, favorite };
      window.dispatchEvent(new CustomEvent('blockfavoritechange', { detail }));
    }

    addFavorite(block, name) {
      if (!block) {
        return null;
      }
      try {
        const blockData = Blockly.serialization.blocks.save(block, {
          addCoordinates: false, addInputBlocks: true, addNextBlocks: true, saveIds: true,
        });
        const serialized = JSON.stringify(blockData);
        const duplicate = this.data.blocks.find((f) =>
          f.blockType === block.type && JSON.stringify(f.blockData) === serialized);
        if (duplicate) {
          return duplicate;
        }
        const now = new Date();
        const favorite = {
          id: String(now.getTime()),
          name: name || this.generateBlockName(block),
          blockType: block.type,
          blockData,
          createdAt: now.toISOString(),
          order: this.data.blocks.length,
        };
        if (!this.commit((data) => data.blocks.push(favorite))) {
          return null;
        }
        this.notify('add', favorite);
        return favorite;
      } catch (e) {
        console.error('Failed to add block to favorites:', e);
        return null;
      }
    }

    removeFavorite(id) {
      const index = this.data.blocks.findIndex((f) => f.id === id);
      if (index === -1) {
        return false;
      }
      const removed = this.data.blocks[index];
      if (!this.commit((data) => data.blocks.splice(index, 1))) {
        return false;
      }
      this.notify('remove', removed);
      return true;
    }

    getFavorites() {
      // Array sort is stable: equal orders keep their stored sequence.
      return this.data.blocks.map((f) => ({ ...f })).sort((a, b) => a.order - b.order);
    }

    isFavorite(blockType) {
      return this.data.blocks.some((f) => f.blockType === blockType);
    }

    reorderFavorite(id, newOrder) {
      if (!this.data.blocks.some((f) => f.id === id)) {
        return;
      }
      const stored = this.commit((data) => {
        const favorite = data.blocks.find((f) => f.id === id);
        const previous = favorite.order;
        favorite.order = newOrder;
        for (const other of data.blocks) {
          if (other === favorite) continue;
          if (previous < newOrder) {
            if (other.order > previous && other.order <= newOrder) other.order -= 1;
          } else if (other.order >= newOrder && other.order < previous) {
            other.order += 1;
          }
        }
      });
      if (stored) {
        this.notify('reorder');
      }
    }

    renameFavorite(id, newName) {
      if (!this.data.blocks.some((f) => f.id === id)) {
        return;
      }
      if (this.commit((data) => { data.blocks.find((f) => f.id === id).name = newName; })) {
        this.notify('rename', this.data.blocks.find((f) => f.id === id));
      }
    }

    generateBlockName(block) {
      const type = block.type;
      const field = block.getField ? block.getField('TEXT') : null;
      if (field) {
        return field.getValue() || type;
      }
      const particle = /^tovali_particle_(\w+)$/.exec(type);
      if (particle && PARTICLE_WORDS[particle[1]]) {
        return PARTICLE_WORDS[particle[1]];
      }
      const article = /^tovali_article_(\w+)$/.exec(type);
      if (article && ARTICLE_WORDS.includes(article[1])) {
        return article[1];
      }
      const verb = /^tovali_verb_(\w+)$/.exec(type);
      if (verb && FIXED_VERBS.includes(verb[1])) {
        return ft('blockly.verb.' + verb[1] + '.label', verb[1]);
      }
      return type.replace('tovali_', '').replace(/_/g, ' ');
    }

    // Puts a copy of the favourite's chain in the editor as one undo step: where the user
    // dropped it (x, y in workspace units) when that covers no other chain, else at a free
    // place in view. Null when it cannot be placed (the block limit, a refused chain).
    insertFavorite(id, x, y) {
      const ws = window.workspace;
      if (!ws) {
        return null;
      }
      const favorite = this.data.blocks.find((f) => f.id === id);
      if (!favorite) {
        return null;
      }
      const dropped = typeof x === 'number' && typeof y === 'number' ? { x, y } : null;
      try {
        return window.blockEdits.apply((target) => {
          const state = JSON.parse(JSON.stringify(favorite.blockData));
          delete state.x;
          delete state.y;
          // Ids already on the workspace are replaced by fresh ones.
          const block = Blockly.serialization.blocks.append(state, target);
          window.blockEdits.place(target, block, dropped);
          return block;
        });
      } catch (e) {
        // A chain refused at the block limit has told the user already.
        if (!(e instanceof window.blockEdits.LimitError)) {
          console.error('Failed to insert favorite block:', e);
        }
        return null;
      }
    }

    getPaletteState() {
      return { ...this.data.paletteState };
    }

    updatePaletteState(partial) {
      this.commit((data) => { data.paletteState = { ...data.paletteState, ...partial }; });
    }

    clearFavorites() {
      if (this.commit((data) => { data.blocks = []; })) {
        this.notify('clear');
      }
    }

    getCount() {
      return this.data.blocks.length;
    }
  }

  // The block menu's "Add to Favorites"; the editor calls this when it starts.
  function registerBlockFavoritesContextMenu() {
    window.registerBlockMenuItem('add_to_favorites', 11, () => ft('blockFavorites.addToFavorites', 'Add to Favorites'),
      (scope) => {
        if (window.blockFavoritesManager) {
          window.blockFavoritesManager.addFavorite(scope.block);
        }
      });
  }

  window.BlockFavoritesManager = BlockFavoritesManager;
  window.blockFavoritesManager = new BlockFavoritesManager();
  window.registerBlockFavoritesContextMenu = registerBlockFavoritesContextMenu;
})();
