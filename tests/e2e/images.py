"""Pictures of the screen and of PNG files, read through ImageMagick; pixels are '#rrggbb' texts."""

import re
import subprocess
from collections import Counter

CONVERT = "/usr/bin/convert"  # ImageMagick's own, whatever PATH holds


class Image:
    """An RGB picture read through ImageMagick as PPM."""

    def __init__(self, width, height, data):
        self.width, self.height, self._data = width, height, data

    @classmethod
    def read(cls, path):
        ppm = subprocess.run([CONVERT, str(path), "-alpha", "off", "-depth", "8", "ppm:-"],
                             check=True, capture_output=True, timeout=60).stdout
        # P6 header: magic, width, height, maxval, each separated by white space.
        parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        width, height = int(parts.group(1)), int(parts.group(2))
        return cls(width, height, ppm[parts.end():parts.end() + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return "#%02x%02x%02x" % tuple(self._data[i:i + 3])

    def crop(self, x, y, width, height):
        rows = [self._data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + width) * 3]
                for r in range(height)]
        return Image(width, height, b"".join(rows))

    def colours(self):
        """How many pixels have each colour."""
        data = self._data
        return Counter("#%02x%02x%02x" % (data[i], data[i + 1], data[i + 2]) for i in range(0, len(data), 3))
