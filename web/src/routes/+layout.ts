// The page renders in the browser only; every route is prerendered to an empty HTML shell.
export const ssr = false;
export const prerender = true;
