/** Second step: GitHub-flavoured Markdown to HTML, synchronously (single line feeds stay as they are). */
import { Marked } from 'marked';

const renderer = new Marked({ gfm: true, breaks: false, async: false });

export function renderMarkdown(text: string): string {
	return renderer.parse(text, { async: false });
}
