// The page's words in each of its languages, and the language the page
// shows them in.
import TEXTS from './words.json';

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
