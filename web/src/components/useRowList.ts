import { useEffect, useRef } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

/**
 * A virtual list of fixed-height rows in one scroll box (8 rows drawn beyond each edge).
 * When `resetKey` changes (a new page, a new result) the box returns to the top.
 */
export function useRowList(count: number, rowHeight: number, resetKey: unknown) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: 8,
    initialRect: { width: 800, height: 520 },
  });
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [resetKey]);
  return { scrollRef, virtualizer };
}
