@echo off
rem Registers the component of this package for both kinds of hosts: x64\tolvane.dll
rem with the 64-bit regsvr32 (for 64-bit hosts), x86\tolvane.dll with the 32-bit one
rem (for 32-bit hosts), and puts each one's disc-access library SORVAT.dll in the common
rem program-files folder of its bitness (under "Merrow Shared\DVD"), where the component
rem looks for it whichever host loads it; with /u, removes both registrations and both
rem libraries (unregister.cmd). The registration lives below HKEY_CLASSES_ROOT and the
rem libraries below the program-files folders, so run this as administrator. On 32-bit
rem Windows only the x86 module applies. Exit status 0 when every module was done.
setlocal
set "here=%~dp0"
set "flag="
set "word=registered"
if /i "%~1"=="/u" (
  set "flag=/u"
  set "word=unregistered"
)
set "reg64="
set "reg32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" (
  set "reg32=%SystemRoot%\SysWOW64\regsvr32.exe"
  set "reg64=%SystemRoot%\System32\regsvr32.exe"
  rem From a 32-bit prompt System32 is the 32-bit folder, and Sysnative the 64-bit one.
  if exist "%SystemRoot%\Sysnative\regsvr32.exe" set "reg64=%SystemRoot%\Sysnative\regsvr32.exe"
)
rem The common program-files folder each kind of host sees: on 64-bit Windows the 64-bit
rem one is CommonProgramW6432 (from a prompt of either bitness), the 32-bit one
rem CommonProgramFiles(x86); on 32-bit Windows there is only CommonProgramFiles.
set "common64=%CommonProgramW6432%"
set "common32=%CommonProgramFiles(x86)%"
if not defined common32 set "common32=%CommonProgramFiles%"
set status=0
if defined reg64 call :one "%reg64%" "%here%x64\tolvane.dll" 64-bit "%common64%"
call :one "%reg32%" "%here%x86\tolvane.dll" 32-bit "%common32%"
exit /b %status%

:one
rem No path is echoed inside a parenthesised block: a ")" in it, as in
rem "C:\Program Files (x86)", would end the block there.
set "shared=%~4\Merrow Shared\DVD"
if defined flag goto :one_unregister
"%~1" /s "%~2"
set rc=%errorlevel%
if not "%rc%"=="0" goto :one_failed
echo %word% %~2 for %~3 hosts
if not exist "%shared%" mkdir "%shared%" >nul 2>&1
copy /y "%~dp2SORVAT.dll" "%shared%\SORVAT.dll" >nul 2>&1
if errorlevel 1 goto :one_no_copy
echo the disc-access library for %~3 hosts is in %shared%
exit /b 0
:one_no_copy
echo tolvane: cannot copy the disc-access library to %shared%; run this as administrator
set status=1
exit /b 0
:one_failed
call :why %rc% "%~2"
set status=1
rem A module that was not registered gets no library in the common folder.
exit /b 0

:one_unregister
"%~1" /s /u "%~2"
set rc=%errorlevel%
if "%rc%"=="0" echo %word% %~2 for %~3 hosts
if not "%rc%"=="0" call :why %rc% "%~2"
if not "%rc%"=="0" set status=1
if exist "%shared%\SORVAT.dll" del /f "%shared%\SORVAT.dll" >nul 2>&1
if exist "%shared%\SORVAT.dll" echo tolvane: cannot remove %shared%\SORVAT.dll
if exist "%shared%\SORVAT.dll" set status=1
rmdir "%shared%" >nul 2>&1
rmdir "%~4\Merrow Shared" >nul 2>&1
exit /b 0

rem What regsvr32's exit status says failed (2 to 5, as regsvr32 defines them).
:why
set "what=regsvr32 exit status %~1"
if "%~1"=="3" set "what=the module could not be loaded (a missing or damaged file, or one of the other bitness)"
if "%~1"=="4" set "what=it has no registration entry point (not the component's module)"
if "%~1"=="5" if defined flag set "what=was it registered, and is this run as administrator?"
if "%~1"=="5" if not defined flag set "what=the registry refused it; run this as administrator"
echo tolvane: %~2 could not be %word%: %what%
exit /b 0
