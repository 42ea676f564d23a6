"""Install, start, stop and uninstall of the core service through the service-control layer, as an
administrator meets them: `ovrcorp /install`, `/start`, `/stop`, `/uninstall` in a machine root."""

import os
import stat

import harness
from harness import SERVICE_NAME, SERVICE_RUNNING, SERVICE_STOPPED


class ServiceControlTest(harness.ServiceTest):
    def test_install_start_stop_uninstall(self):
        service = self.service
        config = service.path("etc/korvelav/services", SERVICE_NAME + ".service")
        self.assertTrue(os.path.exists(config))
        with open(config) as f:
            self.assertIn('binary_path="%s"' % harness.OVRCORP, f.read())

        pid = self.start()
        self.assertTrue(service.alive(pid))
        mode = os.stat(service.socket_path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o660)
        # The service is detached: no child of the program that started it.
        with open("/proc/%d/stat" % pid) as f:
            ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        self.assertNotEqual(ppid, os.getpid())

        service.stop()
        self.assertEqual(service.status()["state"], SERVICE_STOPPED)
        # STOPPED is reported just before the process ends.
        harness.wait_until(lambda: not service.alive(pid), 10, "the service process to end")
        self.assertFalse(os.path.exists(service.socket_path), "the socket outlived the service")
        log = service.log()
        started = log.find("***** Ulmara Antivirus service started *****")
        stopped = log.find("***** Ulmara Antivirus service stopped *****")
        self.assertGreaterEqual(started, 0, log)
        self.assertGreater(stopped, started, log)
        self.assertIn("STOP signal received", log)
        self.assertLogClean(log)

        # A stopped service starts again in the same root.
        second = self.start()
        self.assertNotEqual(second, pid)
        service.stop()

        service.uninstall()
        self.assertFalse(os.path.exists(config))
        self.assertNotEqual(service.ovrcorp("/start", namespace=True).returncode, 0)
        self.assertFalse(os.path.exists(service.socket_path))

    def test_sigterm_during_a_scan_of_a_large_file_stops_the_service(self):
        """systemd and kill stop the service with SIGTERM: it takes the stop path of the service
        manager, and the scan in progress is cut inside its file. The file holds a byte every 2 MiB
        (holes too short to skip) over 64 GiB, which takes long to read, so the service ends within
        the limit only if the stop reaches the engine."""
        service = self.service
        folder = service.path("scan")
        os.makedirs(folder)
        big = os.path.join(folder, "huge.bin")
        with open(big, "wb") as f:
            f.write(b"start")
            for at in range(2 << 20, 64 << 30, 2 << 20):
                f.seek(at)
                f.write(b"x")
            f.truncate(64 << 30)
        self.start()
        with service.client() as client:
            task = client.CreateCustomScanner([folder])
            client.StartTask(task)
            harness.wait_until(lambda: client.GetTaskInfo(task).nowProcessing == big, 30, "the scan to reach the file")
        seconds = service.terminate(limit=60)
        print("SIGTERM during the scan of a large file: stopped in %.2f s" % seconds)
        self.assertEqual(service.status()["state"], SERVICE_STOPPED)
        log = service.log()
        self.assertIn("STOP signal received", log)
        self.assertIn("***** Ulmara Antivirus service stopped *****", log)
        self.assertLogClean(log)

    def test_second_start_leaves_the_running_service_alone(self):
        service = self.service
        pid = self.start()
        again = service.ovrcorp("/start", namespace=True)
        self.assertNotEqual(again.returncode, 0)
        self.assertIn("StartService failed", again.stderr)
        self.assertEqual(service.pid(), pid)
        self.assertTrue(service.alive(pid))
        self.assertTrue(service.socket_accepts())

    def test_second_install_is_refused(self):
        out = self.service.ovrcorp("/install")
        self.assertNotEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertTrue(os.path.exists(self.service.path("etc/korvelav/services", SERVICE_NAME + ".service")))

    def test_uninstall_of_a_running_service_takes_effect_when_it_stops(self):
        service = self.service
        pid = self.start()
        service.uninstall()
        # Still serving until it is stopped.
        self.assertTrue(service.alive(pid))
        self.assertEqual(service.status()["state"], SERVICE_RUNNING)
        self.assertTrue(service.socket_accepts())
        service.stop()
        harness.wait_until(lambda: not service.alive(pid), 10, "the service process to end")
        harness.wait_until(lambda: not os.path.exists(service.path("etc/korvelav/services",
                                                                   SERVICE_NAME + ".service")),
                           10, "the service entry to go")
        self.assertNotEqual(service.ovrcorp("/start", namespace=True).returncode, 0)

    def test_stop_of_a_stopped_service_is_harmless(self):
        out = self.service.ovrcorp("/stop")
        self.assertEqual(self.service.status().get("state", SERVICE_STOPPED), SERVICE_STOPPED)
        # Whatever it answers, it must not leave anything running or half-started.
        harness.wait_until(lambda: not self.service.alive(), 10, "no service process")
        self.assertFalse(os.path.exists(self.service.socket_path), out.stdout + out.stderr)


if __name__ == "__main__":
    harness.main()
