"""The bases carry signature bytes, masked so that the engine never reports the bases themselves: a
custom scan over the program folder (bases and engine module) finds nothing there, while a planted
EICAR file scanned in the same task is found and the bases stay in place."""

import os

import harness


class BasesSelfTest(harness.ServiceTest):
    def test_program_folder_scan_does_not_report_the_bases(self):
        self.start()
        program = self.service.path("opt/korvelav")
        bases = [os.path.join(d, f) for d, _, files in os.walk(program) for f in files if f.endswith(".kvb")]
        self.assertTrue(bases, "the machine root has bases files")
        planted = self.service.path("scan/eicar.com")
        harness.write_file(planted, harness.eicar())

        with self.service.client() as client:
            task = client.CreateCustomScanner([program, os.path.dirname(planted)])
            self.assertGreater(task, 0)
            info = harness.run_task(client, task)
            self.assertEqual(info.result, harness.RESULT_FINISHED, info)
            self.assertGreaterEqual(info.statistics.filesScanned, len(bases) + 1, info.statistics)
            found = harness.Collection(client, task)
            found.poll()
            self.assertEqual(set(found.threats()), {planted}, "only the planted file is a threat")
        for b in bases:
            self.assertTrue(os.path.exists(b), b)


if __name__ == "__main__":
    harness.main()
