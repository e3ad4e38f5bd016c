"""What every object holding a library resource shares: a context manager
whose exit, like the object's end, calls close()."""

from __future__ import annotations


class Resource:
    def close(self) -> None:  # pragma: no cover - each resource has its own
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        # At interpreter shutdown the library may already be gone.
        try:
            self.close()
        except Exception:  # pragma: no cover
            pass
