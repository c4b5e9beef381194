// Treemap view: nested rectangles of the folder in focus, parents first, children over them.
import { useMemo, useRef, useState, type MouseEvent } from 'react';
import { Folder } from 'lucide-react';
import { categoryColor, findNode, formatBytes } from '../format';
import { clipName, shade, treemapLayout, treemapShade, type Cell } from './layout';
import { EMPTY_TEXT, type ChartProps } from './Sunburst';
import { Tooltip } from './Tooltip';
import { useSize } from './useSize';

/** What a cell of this size shows: its name when wider than 56 and taller than 22, its size when taller than 36 too. */
export function cellLabels(width: number, height: number) {
  const name = width > 56 && height > 22;
  return { name, size: name && height > 36 };
}

export function Treemap({ node, selectedPath, onSelect, onOpen, onContextMenu, colorOf }: ChartProps) {
  const [ref, size] = useSize<HTMLDivElement>();
  const layout = useMemo(() => treemapLayout(node, size.width, size.height, { maxDepth: 5, minArea: 320 }), [node, size.width, size.height]);
  const [hover, setHover] = useState<{ cell: Cell; x: number; y: number } | null>(null);
  const viewRef = useRef<HTMLDivElement | null>(null);

  const isFolder = (cell: Cell) => findNode(node, cell.path)?.kind === 'folder' && !cell.isSynthetic;
  const label = `Treemap of ${node.name}, ${formatBytes(layout.totalBytes)}`;
  const setRefs = (el: HTMLDivElement | null) => {
    viewRef.current = el;
    (ref as { current: HTMLDivElement | null }).current = el;
  };
  const move = (cell: Cell, e: MouseEvent) => {
    const rect = viewRef.current?.getBoundingClientRect();
    setHover({ cell, x: e.clientX - (rect?.left ?? 0), y: e.clientY - (rect?.top ?? 0) });
  };

  if (layout.empty) {
    return (
      <div className="viz-view" ref={setRefs}>
        <div className="viz-empty" role="img" aria-label={label}>{EMPTY_TEXT}</div>
      </div>
    );
  }
  const hoveredPath = hover?.cell.path ?? null;
  return (
    <div className="viz-view" ref={setRefs} onMouseLeave={() => setHover(null)}>
      <svg width={size.width} height={size.height} role="img" aria-label={label} className="treemap">
        {layout.cells.map((cell) => {
          const labels = cellLabels(cell.width, cell.height);
          const selected = cell.path === selectedPath;
          return (
            <g
              key={cell.path}
              transform={`translate(${cell.x},${cell.y})`}
              className="treemap-cell"
              data-path={cell.path}
              onMouseMove={(e) => move(cell, e)}
              onMouseLeave={() => setHover(null)}
              onClick={(e) => {
                e.stopPropagation();
                if (selected && isFolder(cell)) onOpen(cell.path);
                else onSelect(cell.path);
              }}
              onDoubleClick={() => isFolder(cell) && onOpen(cell.path)}
              onContextMenu={(e) => {
                e.preventDefault();
                onContextMenu(cell.path, e.clientX, e.clientY, cell.childCount || isFolder(cell) ? 'folder' : 'file');
              }}
            >
              <rect
                width={cell.width}
                height={cell.height}
                rx={3}
                fill={(!cell.isSynthetic && colorOf?.(cell.path)) || shade(categoryColor(cell.category), treemapShade(cell.depth))}
                opacity={hoveredPath && hoveredPath !== cell.path ? 0.6 : 1}
                stroke={selected ? 'var(--accent)' : 'rgba(36,33,29,0.08)'}
                strokeWidth={selected ? 2 : 1}
              />
              {labels.name && (
                <text x={5} y={14} className="treemap-name">{clipName(cell.name, Math.floor(cell.width / 6))}</text>
              )}
              {labels.size && (
                <text x={5} y={26} className="treemap-size">{formatBytes(cell.sizeBytes)}</text>
              )}
            </g>
          );
        })}
      </svg>
      {hover && (
        <Tooltip x={hover.x} y={hover.y} width={size.width} height={size.height}>
          <div className="viz-tooltip-title">
            <Folder size={14} color={categoryColor(hover.cell.category)} />
            <span>{hover.cell.name}</span>
          </div>
          <div className="viz-tooltip-size">{formatBytes(hover.cell.sizeBytes)}</div>
          <div className="viz-tooltip-path mono">{hover.cell.displayPath}</div>
        </Tooltip>
      )}
    </div>
  );
}
