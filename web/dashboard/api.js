// The read API as the dashboard asks it. Every request carries the header that tells the service
// it comes from this page: it refuses a cookie's changes without it, and answers a missing
// sign-in with a plain 401 instead of the browser's own password prompt.

export class ApiError extends Error {
  constructor(status, message, retryAfter = null) {
    super(message);
    this.status = status;
    this.retryAfter = retryAfter;
  }
}

export const apiUrl = (path, query) => {
  const url = new URL(`../api/${path}`, document.baseURI);
  if (query) url.search = query.toString();
  return url;
};

export function toLogin() {
  const next = location.pathname.endsWith('/') ? location.pathname : new URL('.', location.href).pathname;
  location.assign(new URL(`login?next=${encodeURIComponent(next)}`, document.baseURI));
}

function explain(status, said, retryAfter) {
  const wait = retryAfter ? ` Try again in ${retryAfter} s.` : '';
  if (status === 403) return `The service refused this: ${said ?? 'not allowed'}.`;
  if (status === 404) return `Not found: ${said ?? 'no such thing'}.`;
  if (status === 429) return `Too many requests just now.${wait}`;
  if (status === 503) return `The results database is busy or down.${wait || ' Try again shortly.'}`;
  if (status >= 500) return `The results service failed (${status}).${said ? ` It said: ${said}.` : ''}`;
  return `The request was refused (${status})${said ? `: ${said}` : ''}.`;
}

// The service's answer to `url`, with the page's request header and the session's cookie; a
// service out of reach and a sign-in that has run out (the page goes to the sign-in page) throw.
async function send(url, init) {
  let response;
  try {
    response = await fetch(url, { ...init, headers: { 'X-Trainer-Request': '1', ...init.headers }, credentials: 'same-origin', cache: 'no-store' });
  } catch (e) {
    if (e.name === 'AbortError') throw e;
    throw new ApiError(0, 'The results service cannot be reached. Check the connection to the site.');
  }
  if (response.status === 401) {
    toLogin();
    throw new ApiError(401, 'Your sign-in has ended; opening the sign-in page…');
  }
  return response;
}

// The answer's JSON; throws ApiError with a message a trainer can act on. A sign-in that has run
// out sends the page to the sign-in page.
export async function api(path, { query, method = 'GET', signal } = {}) {
  const response = await send(apiUrl(path, query), { method, headers: { Accept: 'application/json' }, signal });
  if (response.status === 204) return null;
  let body = null;
  try {
    body = await response.json();
  } catch (e) {
    if (e.name === 'AbortError') throw e;
  }
  if (!response.ok) throw new ApiError(response.status, explain(response.status, body?.error, response.headers.get('Retry-After')));
  if (body === null) throw new ApiError(response.status, 'The results service gave an answer this page cannot read.');
  return body;
}

// A run's recording as bytes, or null when the run has none.
export async function recording(id, { signal } = {}) {
  const response = await send(apiUrl(`runs/${encodeURIComponent(id)}/recording`), { signal });
  if (response.status === 404) return null;
  if (!response.ok) {
    const body = await response.json().catch(() => null);
    throw new ApiError(response.status, explain(response.status, body?.error, response.headers.get('Retry-After')));
  }
  return new Uint8Array(await response.arrayBuffer());
}
