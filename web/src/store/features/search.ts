// The condition search: its capabilities, the search itself, and saved presets. The answers
// belong to the search screen, which holds them; nothing here touches the store.
import type { SearchPreset } from '../../transport/types';
import type { ActionContext } from './context';

export function searchActions({ transport }: ActionContext) {
  return {
    getSearchCapabilities: () => transport().searchCapabilities(),
    runSuperSearch: (query: Record<string, unknown>) => transport().superSearch(query),
    listSearchPresets: () => transport().searchPresetsList(),
    saveSearchPreset: (preset: SearchPreset) => transport().searchPresetsSave(preset),
    deleteSearchPreset: (id: string) => transport().searchPresetsDelete(id),
  };
}
