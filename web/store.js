// The program store of the page: a folder kept in the browser's IndexedDB,
// which is the interpreter's working directory, so SAVE, LOAD, MERGE and
// RUN "file" use it with plain file names. It is read in before the
// interpreter starts. Whenever a file written there is closed, or one is
// renamed or removed, that path alone is written back, so a saved program
// survives a reload.
//
// Other tabs of the page share the store. Each writes back only what it
// changed, and tells the others which paths over a BroadcastChannel; they
// read those paths in (and the whole store again when a tab comes back into
// view, in case it slept through a message). A file goes to IndexedDB only
// if it is newer than the one there: of two tabs that save one name, the
// later SAVE wins, in every tab, and a file always comes whole.
// This runs inside the generated loader, where FS and IDBFS are in scope.
var KIPLO_STORE = '/store';
// SAVE writes a new file under this prefix beside the old one and renames
// it into place when it is complete (device/files_posix.cpp). Such a file is
// never the user's: it is not listed, never goes to IndexedDB, and one left
// behind by a reload is removed at start-up. A file read in from another
// tab comes in the same way, so that a LOAD reading the old one meanwhile
// reads it whole.
var KIPLO_TEMPORARY_PREFIX = '.kiplo-save-';
var KIPLO_STORE_CHANNEL = 'kiplo-store';

// The paths changed since the last write-back, each with the time it was
// removed, or 0 for one written; and those of the write-back under way.
var kiploStoreChanges = new Map();
var kiploStoreWriting = new Map();
// One write-back at a time; changes made while one runs are taken by the next.
var kiploStoreSyncing = false;
var kiploStoreIdleWaiters = [];
var kiploStoreError = null;  // what failed the last write-back, if it failed
var kiploStoreChannel = null;
var kiploStoreClosed = false;  // this instance has been replaced
// Set while files from other tabs are put in, which are no change of ours.
var kiploStoreReadingIn = false;

function kiploInStore(path) {
  return typeof path === 'string' && path.indexOf(KIPLO_STORE + '/') === 0;
}

function kiploIsTemporary(path) {
  return PATH.basename(path).indexOf(KIPLO_TEMPORARY_PREFIX) === 0;
}

function kiploNoteChange(path, removed) {
  if (kiploStoreReadingIn || !kiploInStore(path)) return;
  // SAVE's unfinished files go nowhere; one is only ever removed from
  // IndexedDB, where an older version of the page may have left it.
  if (kiploIsTemporary(path) && !removed) return;
  kiploStoreChanges.set(path, removed ? Date.now() : 0);
  kiploSyncStore();
}

// The local node at [path], or null.
function kiploLocalStat(path) {
  try {
    return FS.stat(path);
  } catch (error) {
    return null;
  }
}

function kiploSyncStore() {
  if (kiploStoreSyncing || kiploStoreChanges.size === 0) return;
  kiploStoreSyncing = true;
  kiploStoreWriting = kiploStoreChanges;
  kiploStoreChanges = new Map();
  kiploWriteBack(kiploStoreWriting, function (error, written, newer) {
    kiploStoreSyncing = false;
    kiploStoreError = error;
    if (error) {
      // Kept as changes, so that a later write-back tries them again and no
      // other tab's files replace them meanwhile.
      kiploStoreWriting.forEach(function (removed, path) {
        if (!kiploStoreChanges.has(path)) kiploStoreChanges.set(path, removed);
      });
      Module.kiploStoreProblem('could not write the program store: ' + error);
    } else if (written.length > 0 && kiploStoreChannel) {
      kiploStoreChannel.postMessage({ paths: written });
    }
    kiploStoreWriting = new Map();
    // What another tab saved later than this one is what this tab keeps too.
    kiploReadIn(newer, function () {
      if (kiploStoreChanges.size > 0 && !error) {
        kiploSyncStore();
        return;
      }
      kiploStoreIdleWaiters.splice(0).forEach(function (resolve) { resolve(); });
      Module.kiploStoreChanged();
    });
  });
}

// Writes the [changes] to IndexedDB in one transaction, each path only if
// what is there is not newer. Calls back with the paths written and those
// where another tab's newer file stands.
function kiploWriteBack(changes, callback) {
  IDBFS.getDB(KIPLO_STORE, function (error, db) {
    if (error) return callback(error, [], []);
    var written = [], newer = [];
    var transaction;
    try {
      transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
    } catch (error) {
      return callback(error, [], []);
    }
    var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
    transaction.oncomplete = function () { callback(null, written, newer); };
    transaction.onabort = function () { callback(transaction.error || 'the write was aborted', [], []); };
    changes.forEach(function (removedAt, path) {
      store.get(path).onsuccess = function (event) {
        var there = event.target.result;
        // An entry that is not one of ours is older than anything.
        var thereTime = there && there.timestamp instanceof Date ? there.timestamp.getTime() : -Infinity;
        var stat = kiploLocalStat(path);
        if (kiploIsTemporary(path)) {
          if (there) store.delete(path);
        } else if (stat) {
          if (thereTime > stat.mtime.getTime()) {
            newer.push(path);
            return;
          }
          kiploPutFolders(store, PATH.dirname(path));
          IDBFS.loadLocalEntry(path, function (error, entry) {
            if (error) return;
            store.put(entry, path);
            written.push(path);
          });
        } else if (there) {
          if (thereTime > removedAt) {
            newer.push(path);
            return;
          }
          store.delete(path);
          written.push(path);
        }
      };
    });
  });
}

// Puts the store's folders from [folder] up into IndexedDB, so that a file
// in a folder can be read in where the folder is not yet.
function kiploPutFolders(store, folder) {
  while (kiploInStore(folder)) {
    store.put({ timestamp: FS.stat(folder).mtime, mode: FS.stat(folder).mode }, folder);
    folder = PATH.dirname(folder);
  }
}

// Reads in [paths] from IndexedDB where what is there is newer than what
// this tab has, or gone, unless this tab has changed them itself since.
function kiploReadIn(paths, done) {
  if (paths.length === 0) return done();
  IDBFS.getDB(KIPLO_STORE, function (error, db) {
    if (error) return done();
    var transaction;
    try {
      transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readonly');
    } catch (error) {
      return done();
    }
    var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
    var found = {};
    paths.forEach(function (path) {
      store.get(path).onsuccess = function (event) { found[path] = event.target.result || null; };
    });
    transaction.oncomplete = function () {
      paths.sort().forEach(function (path) { kiploTakeEntry(path, found[path]); });
      Module.kiploStoreChanged();
      done();
    };
    transaction.onabort = function () { done(); };
  });
}

// Makes this tab's [path] what another tab left in IndexedDB: [entry], or
// nothing when [entry] is null.
function kiploTakeEntry(path, entry) {
  if (kiploStoreChanges.has(path) || kiploStoreWriting.has(path) || kiploIsTemporary(path)) return;
  var stat = kiploLocalStat(path);
  kiploStoreReadingIn = true;
  try {
    if (!entry) {
      if (stat && FS.isFile(stat.mode)) FS.unlink(path);
      else if (stat && FS.isDir(stat.mode) && FS.readdir(path).length === 2) FS.rmdir(path);
    } else if (FS.isDir(entry.mode)) {
      if (!stat) FS.mkdirTree(path, entry.mode);
    } else if (!stat || (FS.isFile(stat.mode) && entry.timestamp.getTime() > stat.mtime.getTime())) {
      // Renamed into place, so that a file being read keeps its old bytes.
      FS.mkdirTree(PATH.dirname(path));
      var fresh = PATH.dirname(path) + '/' + KIPLO_TEMPORARY_PREFIX + 'in-' + Math.random().toString(36).slice(2);
      FS.writeFile(fresh, entry.contents);
      FS.chmod(fresh, entry.mode);
      FS.utime(fresh, entry.timestamp, entry.timestamp);
      FS.rename(fresh, path);
    }
  } catch (error) {
    // A name this tab cannot take stays as it is.
  } finally {
    kiploStoreReadingIn = false;
  }
}

// Reads the whole store in again: what other tabs wrote or removed.
function kiploReadInAll() {
  IDBFS.getRemoteSet({ mountpoint: KIPLO_STORE }, function (error, remote) {
    if (error) return;
    var paths = Object.keys(remote.entries);
    (function walk(folder) {
      FS.readdir(folder).forEach(function (name) {
        if (name === '.' || name === '..') return;
        var path = folder + '/' + name;
        if (!(path in remote.entries)) paths.push(path);
        if (FS.isDir(FS.stat(path).mode)) walk(path);
      });
    })(KIPLO_STORE);
    kiploReadIn(paths, function () {});
  });
}

function kiploListenToOtherTabs() {
  if (kiploStoreClosed) return;
  if (typeof BroadcastChannel === 'function') {
    kiploStoreChannel = new BroadcastChannel(KIPLO_STORE_CHANNEL);
    kiploStoreChannel.onmessage = function (event) {
      var paths = event.data && Array.isArray(event.data.paths) ? event.data.paths.filter(kiploInStore) : [];
      kiploReadIn(paths, function () {});
    };
  }
  document.addEventListener('visibilitychange', kiploReadInWhenShown);
}

function kiploReadInWhenShown() {
  if (document.visibilityState === 'visible') kiploReadInAll();
}

// Removes SAVE's files that a reload left unfinished in [folder] and below.
function kiploRemoveLeftovers(folder) {
  FS.readdir(folder).forEach(function (name) {
    if (name === '.' || name === '..') return;
    var path = folder + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) kiploRemoveLeftovers(path);
    else if (kiploIsTemporary(path)) FS.unlink(path);
  });
}

// A file written by SAVE is complete when it is closed or renamed into
// place; that is when it goes to IndexedDB. Removing a file (a failed SAVE's
// leftover) is kept the same way.
function kiploWatchStoreWrites() {
  var closeStream = FS.close;
  FS.close = function (stream) {
    var wrote = (stream.flags & 3) !== 0;  // opened write-only or read-write
    var path = stream.path;
    var result = closeStream.apply(this, arguments);
    if (wrote) kiploNoteChange(path, false);
    return result;
  };
  // SAVE writes a new file and renames it over the old one.
  var renamePath = FS.rename;
  FS.rename = function (from, to) {
    var source = PATH_FS.resolve(from), target = PATH_FS.resolve(to);
    var result = renamePath.apply(this, arguments);
    kiploNoteChange(source, true);
    kiploNoteChange(target, false);
    return result;
  };
  [['unlink', true], ['rmdir', true], ['mkdir', false]].forEach(function (call) {
    var original = FS[call[0]];
    FS[call[0]] = function (path) {
      var result = original.apply(this, arguments);
      kiploNoteChange(PATH_FS.resolve(path), call[1]);
      return result;
    };
  });
}

// The single-thread build's fsync writes the whole mount back (the threaded
// build's does nothing), which would drop the files that other tabs saved
// meanwhile. SAVE's fsync of its new file asks that what was written before
// it be safe: this tab's changes go to IndexedDB, and a failure is an error.
function kiploSyncOnlyChanges() {
  var syncfs = IDBFS.syncfs;
  IDBFS.syncfs = function (mount, populate, callback) {
    if (populate) return syncfs.apply(this, arguments);
    kiploSyncStore();
    Module.kiploStore.synced().then(function () { callback(kiploStoreError); });
  };
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  kiploSyncOnlyChanges();
  FS.mkdir(KIPLO_STORE);
  FS.mount(IDBFS, {}, KIPLO_STORE);
  FS.chdir(KIPLO_STORE);
  addRunDependency('kiplo-store');
  FS.syncfs(true, function (error) {
    if (error) Module.kiploStoreProblem('could not read the program store: ' + error);
    kiploWatchStoreWrites();
    kiploRemoveLeftovers(KIPLO_STORE);
    if (Module.kiploClearStore) kiploEmptyFolder(KIPLO_STORE);
    (Module.kiploFixtures || []).forEach(function (file) {
      kiploWriteStoreFile(file.name, file.bytes);
    });
    kiploListenToOtherTabs();
    removeRunDependency('kiplo-store');
  });
});

// Removes everything inside [folder]; the tests start each case this way.
function kiploEmptyFolder(folder) {
  FS.readdir(folder).forEach(function (name) {
    if (name === '.' || name === '..') return;
    var path = folder + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) {
      kiploEmptyFolder(path);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  });
}

// Writes [bytes] to the store file [name], making its folders as needed.
function kiploWriteStoreFile(name, bytes) {
  var path = KIPLO_STORE + '/' + name;
  var parts = name.split('/');
  var folder = KIPLO_STORE;
  for (var i = 0; i < parts.length - 1; i++) {
    folder += '/' + parts[i];
    if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
  }
  FS.writeFile(path, bytes);
}

// What the page uses to show, download and upload the stored programs.
Module.kiploStore = {
  // The names of the user's plain files directly in the store, sorted.
  list: function () {
    return FS.readdir(KIPLO_STORE).filter(function (name) {
      if (name === '.' || name === '..' || kiploIsTemporary(name)) return false;
      return FS.isFile(FS.stat(KIPLO_STORE + '/' + name).mode);
    }).sort();
  },
  // Tells whether [name] is one the store keeps for SAVE's own use.
  isTemporary: kiploIsTemporary,
  read: function (name) { return FS.readFile(KIPLO_STORE + '/' + name); },
  exists: function (name) { return FS.analyzePath(KIPLO_STORE + '/' + name).exists; },
  write: function (name, bytes) {
    kiploWriteStoreFile(name, bytes);
    kiploSyncStore();
  },
  // Resolves once everything written so far is in IndexedDB.
  synced: function () {
    if (!kiploStoreSyncing) return Promise.resolve();
    return new Promise(function (resolve) { kiploStoreIdleWaiters.push(resolve); });
  },
  // Stops hearing of other tabs' files: this instance has been replaced.
  close: function () {
    kiploStoreClosed = true;
    if (kiploStoreChannel) kiploStoreChannel.close();
    kiploStoreChannel = null;
    document.removeEventListener('visibilitychange', kiploReadInWhenShown);
  },
};

// Converts the UTF-8 line of [size] bytes at [from] into Shift_JIS at [to]
// with the page's table; returns the converted length, -1 when the text is
// no UTF-8 or a character has no code. The whole line is decoded before any
// byte is written; the decoder takes a copy, since it takes no view of
// shared memory.
function kiploUtf8LineToCp932(from, size, to) {
  var text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(HEAPU8.slice(from, from + size));
  } catch (error) {
    return -1;
  }
  var bytes = [];
  for (var char of text) {
    var unit = char.codePointAt(0);
    var code = unit < 0x80 ? unit : Module.kiploShiftJisCode(char);
    if (code < 0) return -1;
    if (code >= 256) bytes.push(code >> 8);
    bytes.push(code & 0xff);
  }
  HEAPU8.set(bytes, to);
  return bytes.length;
}

// Writes [bytes] to [path] outside the store, making its folder: a program
// from a link waits there for LOAD and is gone with the page.
Module.kiploWriteScratch = function (path, bytes) {
  FS.mkdirTree(PATH.dirname(path));
  FS.writeFile(path, bytes);
};
