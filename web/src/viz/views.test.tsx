import { fireEvent, render, screen } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import { Sunburst, EMPTY_TEXT } from './Sunburst';
import { Treemap } from './Treemap';
import { tooltipPosition } from './Tooltip';
import { file, folder } from '../test/nodes';

const noop = () => {};
const props = { isRoot: true, selectedPath: null, onSelect: noop, onOpen: noop, onUp: noop, onContextMenu: noop };

test('an empty folder shows the placeholder in both views', () => {
  const empty = folder('/e', []);
  const { unmount } = render(<Sunburst {...props} node={empty} />);
  expect(screen.getByText(EMPTY_TEXT)).toBeInTheDocument();
  unmount();
  render(<Treemap {...props} node={empty} />);
  expect(screen.getByText(EMPTY_TEXT)).toBeInTheDocument();
  expect(screen.getByRole('img', { name: 'Treemap of e, 0 B' })).toBeInTheDocument();
});

test('the pill reports arcs too small to draw; clicks select, a second click on a folder opens it', () => {
  const files = Array.from({ length: 3000 }, (_, i) => file(`/r/d/f${i}`, 1));
  const root = folder('/r', [folder('/r/d', files)]);
  const onSelect = vi.fn();
  const onOpen = vi.fn();
  const { rerender, container } = render(<Sunburst {...props} node={root} onSelect={onSelect} onOpen={onOpen} />);
  expect(container.querySelectorAll('path.sunburst-arc').length).toBeLessThanOrEqual(2600);
  expect(screen.getByText(/items too small to draw ·/)).toHaveTextContent('401 items too small to draw · 401 B');
  const arc = container.querySelector('path[data-path="/r/d"]')!;
  fireEvent.click(arc);
  expect(onSelect).toHaveBeenCalledWith('/r/d');
  rerender(<Sunburst {...props} node={root} selectedPath="/r/d" onSelect={onSelect} onOpen={onOpen} />);
  fireEvent.click(container.querySelector('path[data-path="/r/d"]')!);
  expect(onOpen).toHaveBeenCalledWith('/r/d');
  // Hover shows the tooltip with share and depth.
  fireEvent.mouseMove(container.querySelector('path[data-path="/r/d"]')!);
  expect(screen.getByRole('tooltip')).toHaveTextContent('Share100.0%Depthlevel 1');
  expect(screen.getByRole('tooltip')).toHaveTextContent('Double-click to open');
  // A 1-byte file spans 0.12°, narrower than the two 0.18° gaps: visible but not drawn.
  expect(container.querySelector('path[data-path="/r/d/f0"]')).toBeNull();
});

test('the centre goes up when the focus is not the root and the Go-up button appears', () => {
  const onUp = vi.fn();
  render(<Sunburst {...props} isRoot={false} onUp={onUp} node={folder('/r/sub', [file('/r/sub/a', 5)])} />);
  const up = screen.getAllByRole('button', { name: 'Go up one level' });
  expect(up).toHaveLength(2);
  fireEvent.click(up[1]);
  expect(onUp).toHaveBeenCalled();
});

test('the tooltip flips left and up near the edges', () => {
  expect(tooltipPosition(10, 10, 800, 600)).toEqual({ left: 22, top: 22 });
  expect(tooltipPosition(700, 550, 800, 600)).toEqual({ left: 428, top: 442 });
  expect(tooltipPosition(100, 50, 300, 120)).toEqual({ left: 8, top: 8 });
});
