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
  const PREVIEW_DELAY_MS = 100;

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
      try {
        localStorage.setItem(STORAGE_KEY, JSON.stringify(this.data));
      } catch (e) {
        console.error('Failed to save block favorites:', e);
      }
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
        this.data.blocks.push(favorite);
        this.save();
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
      const [removed] = this.data.blocks.splice(index, 1);
      this.save();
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
      const favorite = this.data.blocks.find((f) => f.id === id);
      if (!favorite) {
        return;
      }
      const previous = favorite.order;
      favorite.order = newOrder;
      for (const other of this.data.blocks) {
        if (other === favorite) continue;
        if (previous < newOrder) {
          if (other.order > previous && other.order <= newOrder) other.order -= 1;
        } else if (other.order >= newOrder && other.order < previous) {
          other.order += 1;
        }
      }
      this.save();
      this.notify('reorder');
    }

    renameFavorite(id, newName) {
      const favorite = this.data.blocks.find((f) => f.id === id);
      if (!favorite) {
        return;
      }
      favorite.name = newName;
      this.save();
      this.notify('rename', favorite);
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

    insertFavorite(id, x, y) {
      const ws = window.workspace;
      if (!ws) {
        return null;
      }
      const favorite = this.data.blocks.find((f) => f.id === id);
      if (!favorite) {
        return null;
      }
      try {
        const state = JSON.parse(JSON.stringify(favorite.blockData));
        if (typeof x === 'number' && typeof y === 'number') {
          state.x = x;
          state.y = y;
        } else {
          const centre = window.visibleCentre(ws);
          state.x = centre.x;
          state.y = centre.y;
        }
        // Ids already on the workspace are replaced by fresh ones.
        const block = Blockly.serialization.blocks.append(state, ws);
        setTimeout(() => {
          if (typeof window.updatePreview === 'function' && typeof window.getWorkspaceCode === 'function') {
            window.updatePreview(window.getWorkspaceCode());
          }
        }, PREVIEW_DELAY_MS);
        return block;
      } catch (e) {
        console.error('Failed to insert favorite block:', e);
        return null;
      }
    }

    getPaletteState() {
      return { ...this.data.paletteState };
    }

    updatePaletteState(partial) {
      this.data.paletteState = { ...this.data.paletteState, ...partial };
      this.save();
    }

    clearFavorites() {
      this.data.blocks = [];
      this.save();
      this.notify('clear');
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
