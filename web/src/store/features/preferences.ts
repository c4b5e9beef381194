// What Varnolt keeps for the user: settings, pinned locations, and the stored scan snapshots.
import { errorToText } from '../../transport/errors';
import type { AppSettings } from '../../transport/types';
import type { ActionContext } from './context';

export function preferenceActions({ getState, dispatch, transport, toast }: ActionContext) {
  return {
    updateSettings: async (patch: Partial<AppSettings>) => {
      const old = getState().settings;
      dispatch({ type: 'settings', settings: { ...(old ?? { theme: 'system', maxChildrenPerNode: 100, followLinks: false }), ...patch } });
      try {
        dispatch({ type: 'settings', settings: await transport().settingsUpdate(patch) });
      } catch (error) {
        if (old) dispatch({ type: 'settings', settings: old });
        toast({ kind: 'error', title: 'Could not save settings', detail: errorToText(error) });
      }
    },
    loadPinnedLocations: async () => {
      try {
        dispatch({ type: 'pinned-locations', locations: await transport().listPinnedLocations() });
      } catch {
        // The pin list is a convenience; the sidebar simply shows none.
      }
    },
    togglePinnedLocation: async (path: string, name: string) => {
      try {
        const existing = getState().pinnedLocations.find((p) => p.path === path);
        let locations;
        if (existing) {
          locations = await transport().deletePinnedLocation(existing.id);
          toast({ kind: 'info', title: 'Location unpinned', detail: name, timeoutMs: 2500 });
        } else {
          locations = await transport().savePinnedLocation({ path, name });
          toast({ kind: 'success', title: 'Location pinned', detail: name, timeoutMs: 2500 });
        }
        dispatch({ type: 'pinned-locations', locations });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not update pinned location', detail: errorToText(error) });
      }
    },
    deletePinnedLocation: async (id: string) => {
      try {
        dispatch({ type: 'pinned-locations', locations: await transport().deletePinnedLocation(id) });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not remove pinned location', detail: errorToText(error) });
      }
    },
    /** Deletes every scan snapshot, then reloads the privacy report and the history rows. */
    deleteSnapshots: async () => {
      try {
        const { removed } = await transport().snapshotsDeleteAll();
        toast({ kind: 'success', title: 'Snapshots deleted', detail: `${removed} snapshot file${removed === 1 ? '' : 's'} removed.` });
      } catch (error) {
        toast({ kind: 'error', title: 'Could not delete the snapshots', detail: errorToText(error) });
      }
      const [privacy, history] = await Promise.all([
        transport().privacyReport().catch(() => null),
        transport().scanList().catch(() => null),
      ]);
      if (privacy) dispatch({ type: 'privacy', report: privacy });
      if (history) dispatch({ type: 'scan-history', history });
    },
  };
}
