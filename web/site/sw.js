// The site's service worker: keeps one version of the site's files, so
// that the site opens with the network off after one visit. scripts/build-web
// writes the version (a hash of the files) and the list of files below.
//
// A page is fetched from the network first, and from the kept copy only
// when the network fails. Every file a page loads carries the page's
// version in its query (kob_page.js?v=...), and a file is taken from the
// kept copy only under that same name, so a page never mixes files of two
// versions: a newer page than the copy gets its files from the network.
'use strict';

const version = 'unstamped';
const files = [];
const cacheName = 'kob-' + version;

// The worker is installed only when every file was fetched (addAll fails
// as a whole), so a half-fetched version never takes over; what it did
// fetch is dropped.
self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(files.map((file) => new Request(file, { cache: 'reload' }))))
    .catch((error) => caches.delete(cacheName).then(() => {
      throw error;
    }))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('kob-') && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

function kept(url) {
  return caches.open(cacheName).then((cache) => cache.match(url));
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    // The query (?demo=...) is read by the page, not by the server.
    if (url.pathname.endsWith('/')) url.pathname += 'index.html';
    url.search = '';
    event.respondWith(fetch(request).catch(() => kept(url).then((response) => response || Response.error())));
    return;
  }
  event.respondWith(kept(request).then((response) => response || fetch(request)));
});
