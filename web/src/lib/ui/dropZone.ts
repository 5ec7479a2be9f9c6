/**
 * A drop zone for files, as a Svelte action: `use:dropZone={{ hover, drop, accepts }}`.
 *
 * In the window shell the web view does not hand dropped files to the page; the shell reports
 * the window's drags with the files' paths instead, so the zone that is mounted reads the files
 * itself. Elsewhere the element's own drag events carry the files.
 */
import type { Action } from 'svelte/action';
import { getBridge, type DragDropEvent, type ShellBridge, type Unlisten } from '$lib/shell/bridge';

export interface DropZoneOptions {
	/** A drag carrying files is over the zone (true) or has left it (false). */
	hover(on: boolean): void;
	drop(files: File[]): void;
	/** Whether files are welcome now; absent means always. */
	accepts?(): boolean;
}

/** The last component of a path, after its last slash or backslash. */
export function fileNameOfPath(path: string): string {
	return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** Reads dropped paths into files; unreadable paths are logged and skipped. */
export async function readDroppedPaths(bridge: ShellBridge, paths: string[]): Promise<File[]> {
	const files: File[] = [];
	for (const path of paths) {
		try {
			const bytes = await bridge.fs.readFile(path);
			files.push(new File([bytes as BlobPart], fileNameOfPath(path)));
		} catch {
			console.error(`Failed to read dropped file: ${path}`);
		}
	}
	return files;
}

function carriesFiles(event: DragEvent): boolean {
	return event.dataTransfer?.types.includes('Files') ?? false;
}

export const dropZone: Action<HTMLElement, DropZoneOptions> = (node, initial) => {
	let options = initial;
	let removed = false;
	const accepts = () => options.accepts?.() ?? true;

	const bridge = getBridge();
	if (bridge) {
		let unlisten: Unlisten | null = null;
		const onNative = async (event: DragDropEvent) => {
			if (event.type === 'enter') options.hover(true);
			else if (event.type === 'leave') options.hover(false);
			else if (event.type === 'drop') {
				options.hover(false);
				if (event.paths.length === 0 || !accepts()) return;
				const files = await readDroppedPaths(bridge, event.paths);
				if (removed || files.length === 0) return;
				options.drop(files);
			}
		};
		bridge.window
			.onDragDropEvent((event) => void onNative(event))
			.then((stop) => {
				// The zone may be gone before the shell confirmed the subscription.
				if (removed) stop();
				else unlisten = stop;
			})
			.catch((error) => console.error(error));
		return {
			update(next: DropZoneOptions) {
				options = next;
			},
			destroy() {
				removed = true;
				unlisten?.();
			}
		};
	}

	const onEnterOrOver = (event: DragEvent) => {
		if (!carriesFiles(event)) return;
		event.preventDefault();
		if (event.dataTransfer) event.dataTransfer.dropEffect = accepts() ? 'copy' : 'none';
		options.hover(true);
	};
	const onLeave = (event: DragEvent) => {
		if (!carriesFiles(event)) return;
		// Moving onto a child fires dragleave on the zone too; only leaving the zone counts.
		const to = event.relatedTarget as Node | null;
		if (to && node.contains(to)) return;
		options.hover(false);
	};
	const onDrop = (event: DragEvent) => {
		if (!carriesFiles(event)) return;
		event.preventDefault();
		options.hover(false);
		const files = Array.from(event.dataTransfer?.files ?? []);
		if (files.length > 0 && accepts()) options.drop(files);
	};

	node.addEventListener('dragenter', onEnterOrOver);
	node.addEventListener('dragover', onEnterOrOver);
	node.addEventListener('dragleave', onLeave);
	node.addEventListener('drop', onDrop);
	return {
		update(next: DropZoneOptions) {
			options = next;
		},
		destroy() {
			removed = true;
			node.removeEventListener('dragenter', onEnterOrOver);
			node.removeEventListener('dragover', onEnterOrOver);
			node.removeEventListener('dragleave', onLeave);
			node.removeEventListener('drop', onDrop);
		}
	};
};
