package org.hostbridge;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.Collections;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * What a library resource (digest context, port, socket, card) holds is released by its close();
 * for one that became unreachable without a close, the release runs when the next resource of
 * the package is made. No thread of its own: the queue is polled then.
 */
final class Reclaimer {
  private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<>();
  private static final Set<Entry> LIVE = Collections.newSetFromMap(new ConcurrentHashMap<>());

  private Reclaimer() {}

  /** The release of one resource; the action must not refer to its owner. */
  static final class Entry extends PhantomReference<Object> {
    private final Runnable release;
    private final AtomicBoolean done = new AtomicBoolean();

    private Entry(Object owner, Runnable release) {
      super(owner, QUEUE);
      this.release = release;
    }

    /** Runs the release, once. */
    void release() {
      if (done.compareAndSet(false, true)) {
        LIVE.remove(this);
        clear();
        release.run();
      }
    }

    /** Forgets the release: the owner released the resource in its own way. */
    void cancel() {
      if (done.compareAndSet(false, true)) {
        LIVE.remove(this);
        clear();
      }
    }
  }

  /** Registers {@code release} for {@code owner}, first releasing what was dropped. */
  static Entry register(Object owner, Runnable release) {
    reclaim();
    Entry e = new Entry(owner, release);
    LIVE.add(e);
    return e;
  }

  /** Releases the resources whose owners were collected without a close. */
  static void reclaim() {
    for (Reference<?> r; (r = QUEUE.poll()) != null; ) {
      try {
        ((Entry) r).release();
      } catch (RuntimeException e) {
        // A failed release of a dropped resource has no one to report to.
      }
    }
  }
}
