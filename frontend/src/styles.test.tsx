import { expect, it } from 'vitest';
import css from './styles.css?raw';
import { SIDEBAR_WIDTH } from './modules';

// Custom properties of a block, as a name → value map.
function properties(block: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const m of block.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) out[m[1]] = m[2].trim();
  return out;
}

it('holds the light and dark custom properties and the root font', () => {
  const media = css.indexOf('@media (prefers-color-scheme: dark)');
  expect(media).toBeGreaterThan(0);
  const light = css.slice(css.indexOf(':root'), media);
  const dark = css.slice(media, css.indexOf('}\n}', media));

  expect(properties(light)).toEqual({
    '--sidebar-width': `${SIDEBAR_WIDTH}px`,
    '--bg': '#f6f7f9',
    '--sidebar-bg': '#fff',
    '--fg': '#1d2330',
    '--fg-dim': '#5d6677',
    '--border': '#e3e6ec',
    '--accent': '#266397',
    '--accent-hover': '#1e4f79',
    '--accent-soft': '#2663971a',
    '--ok': '#1f8a4c',
    '--off': '#a3acba',
    '--error': '#b3261e',
  });
  expect(properties(dark)).toEqual({
    '--bg': '#14171d',
    '--sidebar-bg': '#1b1f27',
    '--fg': '#e6e9ef',
    '--fg-dim': '#9aa3b2',
    '--border': '#2a303b',
    '--accent': '#6aa6d8',
    '--accent-hover': '#8bbbe3',
    '--accent-soft': '#6aa6d824',
    '--off': '#5b6372',
    '--error': '#f28b82',
  });
  expect(light.replace(/\s+/g, '')).toContain(
    'font-family:system-ui,-apple-system,SegoeUI,Ubuntu,Cantarell,sans-serif;',
  );
});
