export * from './transport';
export * from './errors';
export type * from './types';
