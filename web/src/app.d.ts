// See https://svelte.dev/docs/kit/types#app.d.ts
import type { ShellBridge } from '$lib/shell/bridge';

declare global {
	namespace App {
		// interface Error {}
		// interface Locals {}
		// interface PageData {}
		// interface PageState {}
		// interface Platform {}
	}

	interface ImportMetaEnv {
		/** Backend base URL of a web-mode build; empty or unset means the page's own origin. */
		readonly VITE_BRISEL_API_BASE?: string;
	}

	interface Window {
		/** Injected by the window shell when the page runs inside it. */
		__BRISEL_SHELL__?: ShellBridge;
	}
}

export {};
