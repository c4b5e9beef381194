// Sunburst view: draws the layout of the folder in focus as SVG arcs. Arcs are memoised so a
// hover change re-renders only the arcs whose state changed.
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { Folder } from 'lucide-react';
import { categoryColor, formatBytes, plural } from '../format';
import { FileIcon } from '../components/FileIcon';
import type { ScanNode } from '../transport/types';
import { arcPath, shade, sunburstLayout, sunburstShade, type Arc } from './layout';
import { perfCounters } from './perf';
import { Tooltip } from './Tooltip';
import { useSize } from './useSize';

export const VIEW_MAX_ARCS = 2600;
const RADIUS = 100;
const INNER_FRACTION = 0.16;
export const EMPTY_TEXT = 'This folder is empty — there is nothing to draw.';

export interface ChartProps {
  node: ScanNode;
  isRoot: boolean;
  selectedPath: string | null;
  onSelect: (path: string | null) => void;
  onOpen: (path: string) => void;
  onUp: () => void;
  onContextMenu: (path: string, x: number, y: number, kind: 'file' | 'folder') => void;
  /** When set (comparing with a past scan), the fill of the node at `path` instead of its category's. */
  colorOf?: (path: string) => string;
}

interface ArcProps {
  arc: Arc;
  d: string;
  colour?: string;
  selected: boolean;
  hovered: boolean;
  dimmed: boolean;
  scale: number;
  onEnter: (arc: Arc, e: MouseEvent) => void;
  onLeave: () => void;
  onClick: (arc: Arc) => void;
  onDoubleClick: (arc: Arc) => void;
  onMenu: (arc: Arc, e: MouseEvent) => void;
}

const ArcElement = memo(function ArcElement({ arc, d, colour, selected, hovered, dimmed, scale, onEnter, onLeave, onClick, onDoubleClick, onMenu }: ArcProps) {
  const perf = perfCounters();
  if (perf) perf.arcRenders += 1;
  if (!d) return null;
  const fill = arc.isSynthetic ? 'var(--line-strong)' : colour ?? shade(categoryColor(arc.category), sunburstShade(arc.depth));
  const stroke = selected ? 'var(--accent)' : hovered ? 'var(--ink-strong)' : 'none';
  const strokeWidth = (selected ? 1.6 : hovered ? 1.2 : 0) / scale;
  return (
    <path
      d={d}
      data-path={arc.path}
      data-depth={arc.depth}
      className="sunburst-arc"
      fill={fill}
      fillOpacity={dimmed ? 0.55 : 1}
      stroke={stroke}
      strokeWidth={strokeWidth}
      onMouseMove={(e) => onEnter(arc, e)}
      onMouseLeave={onLeave}
      onClick={() => onClick(arc)}
      onDoubleClick={() => onDoubleClick(arc)}
      onContextMenu={(e) => onMenu(arc, e)}
    />
  );
});

/** Index of the arc reached by an arrow key from `current` in drawing order (wrapping). */
export function stepArc(arcs: Arc[], current: number, key: 'ArrowRight' | 'ArrowLeft' | 'ArrowDown' | 'ArrowUp'): number {
  const n = arcs.length;
  if (!n) return -1;
  const forward = key === 'ArrowRight' || key === 'ArrowDown';
  const sameDepth = key === 'ArrowRight' || key === 'ArrowLeft';
  if (current < 0) return forward ? Math.min(1, n - 1) : n - 1;
  const depth = arcs[current].depth;
  for (let step = 1; step <= n; step += 1) {
    const i = (((current + (forward ? step : -step)) % n) + n) % n;
    if (sameDepth ? arcs[i].depth === depth : arcs[i].depth !== depth) return i;
  }
  return current;
}

export function Sunburst({ node, isRoot, selectedPath, onSelect, onOpen, onUp, onContextMenu, colorOf }: ChartProps) {
  const [ref, size] = useSize<HTMLDivElement>();
  const layout = useMemo(() => sunburstLayout(node, { maxVisibleArcs: VIEW_MAX_ARCS, minAngleDeg: 0.12, radius: RADIUS, innerRadiusFraction: INNER_FRACTION }), [node]);
  const outlines = useMemo(() => layout.arcs.map((a) => arcPath(a)), [layout]);
  const [hover, setHover] = useState<{ arc: Arc; x: number; y: number } | null>(null);
  const [keyIndex, setKeyIndex] = useState(-1);

  useEffect(() => {
    setKeyIndex(-1);
    setHover(null);
  }, [node]);

  useEffect(() => {
    const perf = perfCounters();
    if (perf) {
      perf.arcsDrawn = layout.arcs.length;
      perf.lastDrawAt = performance.now();
    }
  }, [layout]);

  const R = Math.max(60, Math.min(size.width, size.height) / 2 - 12);
  const scale = R / RADIUS;
  const cx = size.width / 2;
  const cy = size.height / 2;
  const r0 = RADIUS * INNER_FRACTION;

  const handlers = useRef({ onSelect, onOpen, onContextMenu, selectedPath });
  handlers.current = { onSelect, onOpen, onContextMenu, selectedPath };
  const viewRef = useRef<HTMLDivElement | null>(null);

  const stable = useMemo(
    () => ({
      onEnter: (arc: Arc, e: MouseEvent) => {
        const rect = viewRef.current?.getBoundingClientRect();
        setHover({ arc, x: e.clientX - (rect?.left ?? 0), y: e.clientY - (rect?.top ?? 0) });
      },
      onLeave: () => setHover(null),
      onClick: (arc: Arc) => {
        const h = handlers.current;
        if (arc.kind === 'folder' && h.selectedPath === arc.path && !arc.isSynthetic) h.onOpen(arc.path);
        else h.onSelect(arc.path);
      },
      onDoubleClick: (arc: Arc) => {
        const h = handlers.current;
        if (arc.kind === 'folder' && !arc.isSynthetic) h.onOpen(arc.path);
        else h.onSelect(arc.path);
      },
      onMenu: (arc: Arc, e: MouseEvent) => {
        e.preventDefault();
        handlers.current.onContextMenu(arc.path, e.clientX, e.clientY, arc.kind);
      },
    }),
    [],
  );

  const currentIndex = keyIndex >= 0 ? keyIndex : layout.arcs.findIndex((a) => a.path === selectedPath);

  const onKeyDown = (e: KeyboardEvent) => {
    const arcs = layout.arcs;
    if (e.key === 'ArrowRight' || e.key === 'ArrowLeft' || e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = stepArc(arcs, currentIndex, e.key);
      if (next >= 0) {
        setKeyIndex(next);
        onSelect(arcs[next].path);
      }
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      const arc = arcs[currentIndex];
      if (!arc) return;
      onSelect(arc.path);
      if (arc.kind === 'folder' && !arc.isSynthetic) onOpen(arc.path);
    } else if (e.key === 'Backspace') {
      e.preventDefault();
      if (!isRoot) onUp();
    } else if (e.key === 'Escape') {
      onSelect(null);
    }
  };

  const setRefs = (el: HTMLDivElement | null) => {
    viewRef.current = el;
    (ref as { current: HTMLDivElement | null }).current = el;
  };

  if (layout.empty || !layout.arcs.length) {
    const n = R;
    return (
      <div className="viz-view" ref={setRefs}>
        <svg width={size.width} height={size.height} role="img" aria-label={`Sunburst chart of ${node.name}`}>
          <g transform={`translate(${cx},${cy})`}>
            <circle r={n} fill="none" stroke="var(--line)" />
            <circle r={0.66 * n} fill="none" stroke="var(--line)" strokeDasharray="3 4" />
            <circle r={0.33 * n} fill="var(--surface)" stroke="var(--line)" />
            <text y={n + 18} textAnchor="middle" className="viz-empty-text">{EMPTY_TEXT}</text>
          </g>
        </svg>
      </div>
    );
  }

  const hoveredPath = hover?.arc.path ?? null;
  const centreName = node.name.length > 18 ? node.name.slice(0, 17) + '…' : node.name;
  const share = hover ? (hover.arc.sizeBytes / Math.max(1, layout.totalBytes)) * 100 : 0;

  return (
    <div className="viz-view" ref={setRefs} onMouseLeave={() => setHover(null)}>
      <svg
        width={size.width}
        height={size.height}
        tabIndex={0}
        role="application"
        className="sunburst"
        aria-label={`Sunburst chart of ${node.name}. Use arrow keys to move between segments, Enter to open, Backspace to go up.`}
        onKeyDown={onKeyDown}
      >
        <g transform={`translate(${cx},${cy}) scale(${scale})`}>
          {layout.arcs.map((arc, i) => (
            <ArcElement
              key={arc.path}
              arc={arc}
              d={outlines[i]}
              colour={colorOf?.(arc.path)}
              selected={arc.path === selectedPath}
              hovered={arc.path === hoveredPath}
              dimmed={hoveredPath !== null && arc.path !== hoveredPath}
              scale={scale}
              {...stable}
            />
          ))}
        </g>
        <g transform={`translate(${cx},${cy})`}>
          <g
            className="sunburst-centre"
            onClick={() => (isRoot ? onSelect(null) : onUp())}
            role="button"
            aria-label={isRoot ? 'Clear selection' : 'Go up one level'}
          >
            <circle r={r0 * scale} fill="var(--surface)" stroke="var(--line)" />
            <circle r={Math.max(0, r0 * scale - 4)} fill="var(--canvas)" />
            <text y={-4} textAnchor="middle" className="sunburst-centre-name">{centreName}</text>
            <text y={10} textAnchor="middle" className="sunburst-centre-size">{formatBytes(layout.totalBytes)}</text>
          </g>
          {!isRoot && (
            <g className="sunburst-up" transform={`translate(0,${0.55 * r0 * scale})`} onClick={onUp} role="button" aria-label="Go up one level">
              <title>Go up one level</title>
              <circle r={9} fill="var(--surface)" stroke="var(--line-strong)" />
              <path d="M 0,4 L 0,-4 M -3.5,-0.5 L 0,-4 L 3.5,-0.5" stroke="var(--ink)" fill="none" strokeWidth={1.4} />
            </g>
          )}
        </g>
      </svg>
      {layout.collapsedArcs > 0 && (
        <div className="viz-pill">
          {plural(layout.collapsedArcs, 'item')} too small to draw · {formatBytes(layout.collapsedBytes)}
        </div>
      )}
      {hover && (
        <Tooltip x={hover.x} y={hover.y} width={size.width} height={size.height}>
          <div className="viz-tooltip-title">
            {hover.arc.kind === 'folder' ? <Folder size={14} color={categoryColor(hover.arc.category)} /> : <FileIcon name={hover.arc.name} />}
            <span>{hover.arc.name}</span>
          </div>
          <div className="viz-tooltip-size">{formatBytes(hover.arc.sizeBytes)}</div>
          <dl className="viz-tooltip-facts">
            <dt>Share</dt>
            <dd>{share.toFixed(share < 1 ? 2 : 1)}%</dd>
            <dt>Depth</dt>
            <dd>level {hover.arc.depth}</dd>
          </dl>
          <div className="viz-tooltip-path mono">{hover.arc.displayPath}</div>
          {hover.arc.kind === 'folder' && <div className="viz-tooltip-hint">Double-click to open</div>}
        </Tooltip>
      )}
    </div>
  );
}
