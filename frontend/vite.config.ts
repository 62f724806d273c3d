import { defineConfig } from 'vitest/config';

// The photo-archive host is fixed when the page is built; the shell build
// passes it in so that test builds can point the page at a local server.
const photosHost = process.env.CORVALE_PHOTOS_HOST || 'photos.corvale.example';

export default defineConfig({
  define: {
    __CORVALE_PHOTOS_HOST__: JSON.stringify(photosHost),
  },
  esbuild: { jsx: 'automatic' },
  // The shell serves exactly three files, so nothing else may be emitted.
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // The stylesheet test reads the real file, so CSS must not be stubbed.
    css: { include: [/styles\.css/] },
  },
});
