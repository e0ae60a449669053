components {
  id: "sprite"
  component: "/main/trimmed.spritec"
}
