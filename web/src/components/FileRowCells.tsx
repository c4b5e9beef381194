// The cells a file row of the reports shares: its path (full text on hover), when it
// changed (relative, exact on hover), and a Reveal button that acts without selecting the row.
import { FileSymlink } from 'lucide-react';
import { formatDateTime, formatRelativeTime } from '../format';

export function PathCell({ path, className = 'mono muted truncate' }: { path: string; className?: string }) {
  return <span className={className} title={path}>{path}</span>;
}

/** An age: relative ("3 days ago"), the exact date on hover; the one way ages read on every screen. */
export function ModifiedCell({ at, now, className = 'muted' }: { at: number | null | undefined; now: number; className?: string }) {
  return <span className={className} title={formatDateTime(at)}>{formatRelativeTime(at, now)}</span>;
}

export function RevealButton({ title, onReveal }: { title: string; onReveal: () => void }) {
  return (
    <button type="button" className="button small ghost" title={title}
      onClick={(e) => {
        e.stopPropagation();
        onReveal();
      }}>
      <FileSymlink size={12} aria-hidden /> Reveal
    </button>
  );
}
