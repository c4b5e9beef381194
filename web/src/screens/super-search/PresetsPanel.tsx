// "Saved presets": list, load, save and delete the rules of a search.
import { useState } from 'react';
import { Trash2 } from 'lucide-react';
import { makeId } from '../../format';
import { useLoad } from '../../hooks/useLoad';
import { useApp } from '../../store/provider';
import { errorToText } from '../../transport/errors';
import type { FilterCondition, SearchPreset } from '../../transport/types';
import { SEARCH_ERROR_FALLBACK } from './rules';

export function PresetsPanel({
  disabled, combinator, conditions, onLoad,
}: {
  disabled: boolean;
  combinator: string;
  conditions: () => FilterCondition[];
  onLoad: (preset: SearchPreset) => void;
}) {
  const { actions, transport } = useApp();
  const list = useLoad(() => actions.listSearchPresets(), [actions], {
    ready: transport !== null,
    errorText: (e) => errorToText(e, SEARCH_ERROR_FALLBACK),
  });
  const presets = list.data ?? [];
  const [chosen, setChosen] = useState('');
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);

  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed) {
      list.fail('Enter a name for this preset.');
      return;
    }
    const preset: SearchPreset = { id: makeId('preset'), name: trimmed, combinator, conditions: conditions(), createdAt: Date.now() };
    setSaving(true);
    try {
      list.set((await actions.saveSearchPreset(preset)) ?? []);
      setChosen(preset.id);
      setName('');
    } catch (e) {
      list.fail(e);
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!chosen) return;
    setSaving(true);
    try {
      list.set((await actions.deleteSearchPreset(chosen)) ?? []);
      setChosen('');
    } catch (e) {
      list.fail(e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="card report-card" aria-label="Saved presets">
      <h2>Saved presets</h2>
      <div className="filters">
        <label className="field">
          <span>Load a saved search</span>
          <select
            className="input"
            value={chosen}
            disabled={disabled}
            onChange={(e) => {
              setChosen(e.target.value);
              const preset = presets.find((p) => p.id === e.target.value);
              if (preset) onLoad(preset);
            }}
          >
            <option value="">Choose a preset…</option>
            {presets.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
          </select>
        </label>
        <label className="field">
          <span>Save current filters as</span>
          <input
            className="input"
            maxLength={64}
            placeholder="e.g. Old large videos"
            value={name}
            disabled={disabled}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                if (!saving) void save();
              }
            }}
          />
        </label>
        <button type="button" className="button" disabled={disabled || saving || !name.trim()} onClick={() => void save()}>Save preset</button>
        <button type="button" className="button danger" title="Delete selected preset" disabled={disabled || saving || !chosen} onClick={() => void remove()}>
          <Trash2 size={14} aria-hidden /> Delete
        </button>
      </div>
      {!presets.length && <p className="muted small">No presets saved yet.</p>}
      {saving && <p className="muted small">Saving preset…</p>}
      {list.error && <p className="danger-text small" role="alert">{list.error}</p>}
    </section>
  );
}
