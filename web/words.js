// The page's words in each of its languages (web/words.json, which the
// build puts in the page), and the language the page shows them in.

const TEXTS = JSON.parse(document.getElementById('words').textContent);

// The browser's first language picked the page's before it was painted
// (start.js); the switch changes it.
let language = document.documentElement.lang;

// The words of the page's language.
export const texts = () => TEXTS[language];

export function switchLanguage() {
  language = language === 'ja' ? 'en' : 'ja';
  document.documentElement.lang = language;
}

// A word with {name} in it, filled in.
export const fill = (text, values) => text.replace(/\{(\w+)\}/g, (slot, name) => values[name]);
