// Small builders for scan-tree fixtures.
import type { ScanNode } from '../transport/types';

function baseName(path: string): string {
  return path.split('/').filter(Boolean).pop() ?? path;
}

export function file(path: string, size: number, extra: Partial<ScanNode> = {}): ScanNode {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return {
    id: path, path, name, kind: 'file', category: 'other', extension: dot > 0 ? name.slice(dot + 1) : null,
    sizeBytes: size, diskSizeBytes: size, fileCount: 1, folderCount: 0, modifiedAt: null, createdAt: null,
    children: [], synthetic: false, accessDenied: false, ...extra,
  };
}

export function folder(path: string, children: ScanNode[], extra: Partial<ScanNode> = {}): ScanNode {
  const size = children.reduce((s, c) => s + c.sizeBytes, 0);
  return {
    id: path, path, name: baseName(path), kind: 'folder', category: 'other', extension: null,
    sizeBytes: size, diskSizeBytes: size,
    fileCount: children.reduce((s, c) => s + c.fileCount, 0),
    folderCount: children.reduce((s, c) => s + (c.kind === 'folder' ? c.folderCount + 1 : 0), 0),
    modifiedAt: null, createdAt: null, children, synthetic: false, accessDenied: false, ...extra,
  };
}
