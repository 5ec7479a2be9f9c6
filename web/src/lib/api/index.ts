export { api, createApiClient, editBody, prefixOverrides, type ApiClient, type ApiClientOptions } from './client';
export { ApiError, NetworkError, apiErrorFromBody, errorDetailCode, errorDetailObject, serverMessage } from './errors';
export {
	fallbackExportName,
	fileExtension,
	filenameFromContentDisposition,
	sameExtension,
	saveDialogFilters,
	type ExportFormat
} from './files';
export type * from './types';
