/*
 * Defines the interface's destructor out of line, giving its vtable one home.
 */
#include "app/library/university/zul_university_service.h"

ZulUniversityService::~ZulUniversityService() = default;
