import type { ReactElement } from 'react';

export type ModuleId = 'photos' | 'viewer' | 'messaging';

export interface ModuleEntry {
  id: ModuleId;
  name: string;
  hint: string;
  icon: ReactElement;
}

// Width of the sidebar in logical pixels; the shell lays module views to the
// right of it. Must match --sidebar-width in styles.css.
export const SIDEBAR_WIDTH = 220;

export const DOWNLOAD_URL = `https://${__CORVALE_PHOTOS_HOST__}/connect`;

export const MODULES: readonly ModuleEntry[] = [
  {
    id: 'photos',
    name: 'Photos',
    hint: 'Your photo and video archive (Pictavon)',
    icon: (
      <svg viewBox="0 0 24 24" aria-hidden="true">
        <rect x="3" y="5" width="18" height="14" rx="2.5" />
        <circle cx="9" cy="10" r="1.8" />
        <path d="M4 17l5-5 4 4 3-3 4 4" />
      </svg>
    ),
  },
  {
    id: 'viewer',
    name: 'Shared photos',
    hint: 'Photos and videos in the Corvale cloud, including what others share with you',
    icon: (
      <svg viewBox="0 0 24 24" aria-hidden="true">
        <rect x="6" y="3" width="15" height="12" rx="2.5" />
        <path d="M3 8v9.5A2.5 2.5 0 0 0 5.5 20H16" />
        <circle cx="16.5" cy="7.5" r="1.4" />
        <path d="M8 13l3-3 3 3 2-2 3 3" />
      </svg>
    ),
  },
  {
    id: 'messaging',
    name: 'Messaging',
    hint: 'Chats, groups, notes',
    icon: (
      <svg viewBox="0 0 24 24" aria-hidden="true">
        <path d="M4 6.5A2.5 2.5 0 0 1 6.5 4h11A2.5 2.5 0 0 1 20 6.5v7a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 4v-4h0A2.5 2.5 0 0 1 4 13.5z" />
      </svg>
    ),
  },
];
