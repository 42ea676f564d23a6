# Run after the IDL compiler: OperationFailed carries its code and description in its fields, and
# its what() answers the exception base's text, "Default TException." (its base text is never
# set), rather than a rendering of the fields. The generated processor sends that text when a
# method that declares no exception fails with OperationFailed.
file(READ "${FILE}" text)
set(generated [=[const char* OperationFailed::what() const noexcept {
  try {
    std::stringstream ss;
    ss << "TException - service has thrown: " << *this;
    this->thriftTExceptionMessageHolder_ = ss.str();
    return this->thriftTExceptionMessageHolder_.c_str();
  } catch (const std::exception&) {
    return "TException - service has thrown: OperationFailed";
  }
}]=])
set(wanted [=[const char* OperationFailed::what() const noexcept {
  return ::apache::thrift::TException::what();
}]=])
string(FIND "${text}" "${generated}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "OperationFailed::what() not found in ${FILE}: the IDL compiler's output changed")
endif()
string(REPLACE "${generated}" "${wanted}" text "${text}")
file(WRITE "${FILE}" "${text}")
