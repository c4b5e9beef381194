// Integers above 2^53 (sparse files can claim sizes up to 2^63 bytes) lose their last digits
// as JavaScript numbers. The transport keeps the digits the core sent for such a value beside
// the object that holds it, so an exact figure can be shown exactly; arithmetic keeps using
// the number. Pure bookkeeping; entries go with their objects (weak references).

const exactTexts = new WeakMap<object, Map<string, string>>();

/**
 * A JSON.parse reviver: a whole number too large to be exact remembers its source digits on
 * its holder. Browsers without the source argument (older engines) keep the plain number.
 */
export function keepExactIntegers(this: unknown, key: string, value: unknown, context?: { source?: string }): unknown {
  if (typeof value === 'number' && !Number.isSafeInteger(value) && Number.isFinite(value)) {
    const source = context?.source;
    if (source && /^-?\d+$/.test(source) && this && typeof this === 'object') {
      let texts = exactTexts.get(this);
      if (!texts) exactTexts.set(this, (texts = new Map()));
      texts.set(key, source);
    }
  }
  return value;
}

/** The digits the core sent for `holder[key]` when that number could not hold them, else undefined. */
export function exactIntegerText(holder: object | null | undefined, key: string): string | undefined {
  return holder ? exactTexts.get(holder)?.get(key) : undefined;
}

/** Records digits by hand (tests, and answers built without JSON.parse). */
export function rememberExactInteger(holder: object, key: string, digits: string) {
  let texts = exactTexts.get(holder);
  if (!texts) exactTexts.set(holder, (texts = new Map()));
  texts.set(key, digits);
}
