// The program store of the page: a folder kept in the browser's IndexedDB,
// which is the interpreter's working directory, so SAVE, LOAD, MERGE and
// RUN "file" use it with plain file names. It is read in before the
// interpreter starts and written back whenever a file written there is
// closed or one is removed, so a saved program survives a reload.
// This runs inside the generated loader, where FS and IDBFS are in scope.
var KIPLO_STORE = '/store';
// SAVE writes a new file under this prefix beside the old one and renames
// it into place when it is complete (device/files_posix.cpp). Such a file is
// never the user's: it is not listed, never goes to IndexedDB, and one left
// behind by a reload is removed at start-up.
var KIPLO_TEMPORARY_PREFIX = '.kiplo-save-';

// One write-back at a time; changes made while one runs are taken by the next.
var kiploStoreSyncing = false;
var kiploStoreSyncAgain = false;
var kiploStoreIdleWaiters = [];

function kiploSyncStore() {
  if (kiploStoreSyncing) {
    kiploStoreSyncAgain = true;
    return;
  }
  kiploStoreSyncing = true;
  FS.syncfs(false, function (error) {
    kiploStoreSyncing = false;
    // A change made meanwhile, such as SAVE renaming the file whose closing
    // began this write-back, may be what failed it; the next one covers it.
    if (kiploStoreSyncAgain) {
      kiploStoreSyncAgain = false;
      kiploSyncStore();
      return;
    }
    if (error) Module.kiploStoreProblem('could not write the program store: ' + error);
    kiploStoreIdleWaiters.splice(0).forEach(function (resolve) { resolve(); });
    Module.kiploStoreChanged();
  });
}

function kiploInStore(path) {
  return typeof path === 'string' && path.indexOf(KIPLO_STORE + '/') === 0;
}

function kiploIsTemporary(path) {
  return PATH.basename(path).indexOf(KIPLO_TEMPORARY_PREFIX) === 0;
}

// The files and folders a write-back takes, less SAVE's unfinished files.
// SAVE's fsync writes the whole store back, while its new file is still
// under its temporary name: without this, that file would reach IndexedDB,
// and a reload before the rename would leave it there for good.
function kiploSkipTemporaryFiles() {
  var localSet = IDBFS.getLocalSet;
  IDBFS.getLocalSet = function (mount, callback) {
    return localSet(mount, function (error, local) {
      if (!error) {
        Object.keys(local.entries).forEach(function (path) {
          if (kiploIsTemporary(path)) delete local.entries[path];
        });
      }
      callback(error, local);
    });
  };
}

// Removes SAVE's files that a reload left unfinished in [folder] and below;
// true when there were any.
function kiploRemoveLeftovers(folder) {
  var removed = false;
  FS.readdir(folder).forEach(function (name) {
    if (name === '.' || name === '..') return;
    var path = folder + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) {
      removed = kiploRemoveLeftovers(path) || removed;
    } else if (kiploIsTemporary(path)) {
      FS.unlink(path);
      removed = true;
    }
  });
  return removed;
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
    if (wrote && kiploInStore(path) && !kiploIsTemporary(path)) kiploSyncStore();
    return result;
  };
  // SAVE writes a new file and renames it over the old one.
  var renamePath = FS.rename;
  FS.rename = function (from, to) {
    var absolute = PATH_FS.resolve(to);
    var result = renamePath.apply(this, arguments);
    if (kiploInStore(absolute)) kiploSyncStore();
    return result;
  };
  var unlinkPath = FS.unlink;
  FS.unlink = function (path) {
    var absolute = PATH_FS.resolve(path);
    var result = unlinkPath.apply(this, arguments);
    if (kiploInStore(absolute)) kiploSyncStore();
    return result;
  };
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir(KIPLO_STORE);
  kiploSkipTemporaryFiles();
  FS.mount(IDBFS, {}, KIPLO_STORE);
  FS.chdir(KIPLO_STORE);
  addRunDependency('kiplo-store');
  FS.syncfs(true, function (error) {
    if (error) Module.kiploStoreProblem('could not read the program store: ' + error);
    var changed = kiploRemoveLeftovers(KIPLO_STORE);
    if (Module.kiploClearStore) kiploEmptyFolder(KIPLO_STORE);
    (Module.kiploFixtures || []).forEach(function (file) {
      kiploWriteStoreFile(file.name, file.bytes);
    });
    kiploWatchStoreWrites();
    changed = changed || Module.kiploClearStore || (Module.kiploFixtures && Module.kiploFixtures.length);
    if (changed) kiploSyncStore();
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
};

// Writes [bytes] to [path] outside the store, making its folder: a program
// from a link waits there for LOAD and is gone with the page.
Module.kiploWriteScratch = function (path, bytes) {
  FS.mkdirTree(PATH.dirname(path));
  FS.writeFile(path, bytes);
};
