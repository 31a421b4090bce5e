// The browser's first language picks the page's: Japanese for Japanese,
// English for any other. The page's style shows the text of that language.
document.documentElement.lang = /^ja(-|$)/i.test((navigator.languages && navigator.languages[0]) || navigator.language || '') ? 'ja' : 'en';
