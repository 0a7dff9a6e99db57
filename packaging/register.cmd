@echo off
rem Registers the component of this package for both kinds of hosts: x64\tolvane.dll
rem with the 64-bit regsvr32 (for 64-bit hosts), x86\tolvane.dll with the 32-bit one
rem (for 32-bit hosts); with /u, removes both registrations (unregister.cmd). The
rem registration lives below HKEY_CLASSES_ROOT, so run this as administrator. On
rem 32-bit Windows only the x86 module applies. Exit status 0 when every module was done.
setlocal
set "here=%~dp0"
set "flag="
set "word=registered"
set "hint=run this as administrator"
if /i "%~1"=="/u" (
  set "flag=/u"
  set "word=unregistered"
  set "hint=was it registered, and is this run as administrator?"
)
set "reg64="
set "reg32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" (
  set "reg32=%SystemRoot%\SysWOW64\regsvr32.exe"
  set "reg64=%SystemRoot%\System32\regsvr32.exe"
  rem From a 32-bit prompt System32 is the 32-bit folder, and Sysnative the 64-bit one.
  if exist "%SystemRoot%\Sysnative\regsvr32.exe" set "reg64=%SystemRoot%\Sysnative\regsvr32.exe"
)
set status=0
if defined reg64 call :one "%reg64%" "%here%x64\tolvane.dll" 64-bit
call :one "%reg32%" "%here%x86\tolvane.dll" 32-bit
exit /b %status%

:one
if defined flag (
  "%~1" /s /u "%~2"
) else (
  "%~1" /s "%~2"
)
set rc=%errorlevel%
if "%rc%"=="0" (
  echo %word% %~2 for %~3 hosts
) else (
  echo tolvane: %~2 could not be %word%: regsvr32 exit status %rc%; %hint%
  set status=1
)
exit /b 0
