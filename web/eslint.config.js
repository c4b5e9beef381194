// ESLint for the page: the React hooks rules (hooks called unconditionally, effect and
// memo dependencies complete). TypeScript is read by Babel's parser (types stripped);
// type checking stays with `tsc`.
import babelParser from "@babel/eslint-parser";
import reactHooks from "eslint-plugin-react-hooks";

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: [["@babel/preset-typescript", { isTSX: true, allExtensions: true }]],
        },
      },
    },
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      // The screens' loading hooks take an effect-like callback and its inputs: checked the same way.
      "react-hooks/exhaustive-deps": ["error", { additionalHooks: "^(useLoad|useCommand)$" }],
    },
  },
];
