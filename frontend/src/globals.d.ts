// Set by the build from CORVALE_PHOTOS_HOST.
declare const __CORVALE_PHOTOS_HOST__: string;
