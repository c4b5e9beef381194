// The "scan a drive first" block shown by report screens that work on a finished scan.
export function ScanFirst({ text, canScan, onScan }: { text: string; canScan: boolean; onScan: () => void }) {
  return (
    <section className="card empty-state big">
      <strong>Scan a drive first</strong>
      <span>{text}</span>
      <button type="button" className="button primary" disabled={!canScan} onClick={onScan}>
        Scan the selected drive
      </button>
    </section>
  );
}
