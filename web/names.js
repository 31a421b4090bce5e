// What the tool takes and makes, and how the files beside it are named, as
// the program names them: the one place the page knows these from.
export const SOURCE_SIZE = 153008;
export const WIDENED_SIZE = 179120;
// The images, whatever the case of their names.
export const IMAGE_NAME = /\.d88$/i;
// A backup, as the program names one (disk.d88.bak), or any other: never
// widened, whatever its size, so that the only copy of an original is never
// widened with the rest.
export const BACKUP_NAME = /\.bak$/i;
// What a Mac writes beside each file it puts on a stick ("._DISK.D88"):
// no image, whatever its name ends in.
export const APPLE_DOUBLE = /^\._/;
// The backup the program writes beside an image.
export const backupName = (image) => `${image}.bak`;
// Two names a FAT stick or Windows takes for one file.
export const sameName = (a, b) => a.toLowerCase() === b.toLowerCase();
