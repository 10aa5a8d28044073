// Whether a store is whole, as a suite asks after a restart, a kill or a flow that must leave
// the data whole: SQLite's integrity check, and no row without its owner (a trip member
// without its trip or member, a payer or participant without its expense or trip member, a
// rate or an expense without its trip, ...). The program e2e_store_check (STORE_CHECK, built
// beside the store seeder) reads the list of owners from the application's model and opens
// the file read-only, so it may run while the program has the store open.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';

// The store of the app home `home`.
export function storePathIn(home) {
  return join(home, 'Documents', 'Tallify.sqlite');
}

function checker() {
  if (process.env.STORE_CHECK) return process.env.STORE_CHECK;
  const beside = process.env.SEED_STORE ? join(dirname(process.env.SEED_STORE), 'e2e_store_check') : '';
  if (beside && existsSync(beside)) return beside;
  throw new Error('checkStore: set STORE_CHECK to the e2e_store_check program');
}

// Resolves when the store at `storePath` passes both checks; otherwise throws an Error
// naming every offending row ("TripMember 7 has no trip (defaultWeight=1 member=3)"), or why
// the store could not be read.
export async function checkStore(storePath) {
  const program = checker();
  const { code, stdout, stderr } = await new Promise((resolve) => {
    execFile(program, [storePath], { maxBuffer: 16 * 1024 * 1024 }, (error, out, err) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : -1) : 0, stdout: out, stderr: err });
    });
  });
  if (code === 0) return;
  if (code === 1) throw new Error('the store ' + storePath + ' is not whole:\n' + stdout.trimEnd());
  throw new Error('the store ' + storePath + ' could not be checked: ' + (stderr || stdout).trimEnd());
}
