export * from './display';
export * from './paths';
export * from './categories';
export * from './tree';
export * from './words';
export * from './quickWins';
