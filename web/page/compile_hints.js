//# allFunctionsCalledOnLoad
// The line above asks the browser to compile all of the page's script as it
// loads, not each function at its first call: those calls come as a file is
// opened, and their compiling would hold back its thumbnails.
