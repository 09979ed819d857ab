#pragma once
// Fixture base for tests of commands that talk to the service: a run loop, the
// loopback SOAP endpoint the deployment points at, a client, and a notifiee
// that logs what it hears. Used on the test's thread; the members are declared
// so that the client ends first and the run loop last.

#include <gtest/gtest.h>

#include "CSoapClient.h"
#include "CommandRecorder.h"
#include "SoapFixture.h"
#include "runloop/RunLoop.h"

namespace vn::test {

class ServiceCommandTest : public ::testing::Test {
 protected:
  RunLoop loop;
  SoapFixture service;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;
};

}  // namespace vn::test
