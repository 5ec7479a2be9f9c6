// "/" is not prerendered: its shell is the fallback page (build/index.html), which also answers
// paths that match no file.
export const prerender = false;
