import type { HandleClientError } from '@sveltejs/kit';

/** Errors the router catches go to the console; the error screen shows status and message. */
export const handleError: HandleClientError = ({ error, message }) => {
	console.error(error);
	return { message };
};
