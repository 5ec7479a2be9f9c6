/** Hands a file to the browser as a download (outside the window shell). */
export function downloadBlob(blob: Blob, name: string): void {
	const url = URL.createObjectURL(blob);
	const link = document.createElement('a');
	link.href = url;
	link.download = name;
	link.style.display = 'none';
	document.body.appendChild(link);
	link.click();
	link.remove();
	// Revoking at once can cancel the download in some browsers; give it a moment.
	setTimeout(() => URL.revokeObjectURL(url), 1000);
}
