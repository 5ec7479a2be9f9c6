import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
// Each build has its own output folder: the desktop build (carried inside the program) goes to
// build/, the web-mode build (`npm run build:web`) to build-web/; BRISEL_WEB_OUT overrides both.
const out = process.env.BRISEL_WEB_OUT || 'build';
// SvelteKit's working folder; builds running side by side (the native build, browser tests) need
// one each, or they overwrite each other's intermediate output. It must lie inside web/ so that
// the build can resolve node_modules.
const kitOut = process.env.BRISEL_KIT_OUT || '.svelte-kit';

const config = {
	preprocess: vitePreprocess(),
	kit: {
		// Every route is prerendered to its own HTML shell; index.html doubles as the fallback
		// for paths that match no file, which is why it uses root-absolute asset paths.
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
		paths: { relative: true },
		outDir: kitOut,
		// One script and one stylesheet: on first load the page then needs no chain of module
		// requests before it can ask the backend anything (measured by bench/page.sh).
		output: { bundleStrategy: 'single' }
	}
};

export default config;
